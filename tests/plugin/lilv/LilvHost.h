#pragma once

// A small LV2 host on lilv, the library most Linux hosts (and PipeWire's filter-chain) load
// plug-ins with. Unlike JUCE's LV2 hosting it connects only the ports it is told to, as a host
// that does not know every port type does: what it leaves unconnected, the plug-in sees as null.

#include <lilv/lilv.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::test
{

/** Which of the plug-in's ports the host connects. */
struct PortConnections
{
    bool atoms = false; //< the message (atom) ports
    bool controls = true; //< the control ports: latency, free-wheeling, enabled
    std::vector<bool> audioChannels {}; //< per audio channel, in and out; empty: every channel
};

/** One instance of an LV2 plug-in from one bundle, driven block by block on the calling thread. */
class LilvHost
{
public:
    /** Loads the plug-in with this URI from the bundle folder and instantiates it. */
    LilvHost (const std::string& bundlePath, const std::string& uri, double sampleRate, int maxBlockSize);
    ~LilvHost();

    LilvHost (const LilvHost&) = delete;
    LilvHost& operator= (const LilvHost&) = delete;

    /** False when the bundle, the plug-in or its instance could not be had. */
    bool isLoaded() const { return instance != nullptr; }

    int numAudioInputs() const { return (int) audioInputs.size(); }
    int numAudioOutputs() const { return (int) audioOutputs.size(); }

    /** Sets the value a connected control input port (by symbol) holds; false if there is none. */
    bool setControl (const std::string& symbol, float value);

    /** The value of a connected control port (by symbol), as the plug-in last left it. */
    float control (const std::string& symbol) const;

    /** Connects the ports as told and activates the plug-in. */
    void activate (const PortConnections& connections);

    /** Runs the plug-in over input (one vector per audio input) in blocks; returns one vector per
        audio output (silence where an output is not connected). */
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize);

private:
    struct AtomPort
    {
        uint32_t index;
        bool isInput;
    };

    struct ControlPort
    {
        uint32_t index;
        std::string symbol;
        float value;
    };

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri);

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    int maxBlock = 0;
    bool active = false;

    std::mutex uridLock;
    std::vector<std::string> urids;

    std::vector<uint32_t> audioInputs, audioOutputs;
    std::vector<AtomPort> atomPorts;
    std::vector<ControlPort> controlPorts;
    std::shared_ptr<void> keepAlive; //< the features the instance was made with

    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    std::vector<std::vector<uint64_t>> atomBuffers;
    std::vector<bool> connectedChannels;
    bool connectedAtoms = false;
};

} // namespace velmora::test
