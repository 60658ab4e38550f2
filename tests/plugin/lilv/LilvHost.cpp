/*
 * Loads one plug-in from one bundle, sorts its ports by kind and runs it over whole signals in
 * blocks. The constructor finds the plug-in and instantiates it; activate then sizes the buffers
 * and connects the chosen ports, and run needs both done first. The plug-in keeps raw pointers
 * into the audio and atom buffers and into the value field of each control port, so these must not
 * move while it is connected. Control values therefore pass in and out through that field with no
 * further call.
 */
#include "LilvHost.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>

namespace velmora::test
{
namespace
{
    /** The features a plug-in may ask for to be instantiated: URID mapping, options with the block
        sizes and the rate, and the promise of bounded blocks. Kept alive as long as the instance. */
    struct Features
    {
        // The list and the options point at members of this same object, so it must stay at one
        // address: a copy would still point into the original.
        LV2_URID_Map map;
        int32_t minBlock = 1, maxBlock = 0;
        float rate = 0.0f;
        // The constructor fills three entries; the fourth stays all zero, which ends the array for
        // the plug-in.
        LV2_Options_Option options[4] {};
        LV2_Feature mapFeature { LV2_URID__map, nullptr };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* list[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
    };

    /** A lilv node that frees itself. */
    struct Node
    {
        // Takes ownership of the node. Copying is deleted because two owners would free it twice.
        explicit Node (LilvNode* n) : node (n) {}
        ~Node() { lilv_node_free (node); }
        Node (const Node&) = delete;
        Node& operator= (const Node&) = delete;
        LilvNode* node;
    };
} // namespace

// Handed to the plug-in as a C callback, with the host itself as the handle. An ID is the position
// in the table plus one, because 0 is not a valid URID: the first URI gets 1, the second 2.
// Entries are only ever appended, so an ID once given stays valid. The lock covers calls from
// several threads.
LV2_URID LilvHost::mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& self = *static_cast<LilvHost*> (handle);
    const std::scoped_lock lock (self.uridLock);
    const auto it = std::find (self.urids.begin(), self.urids.end(), uri);

    if (it != self.urids.end())
        return (LV2_URID) (it - self.urids.begin()) + 1;

    self.urids.emplace_back (uri);
    return (LV2_URID) self.urids.size();
}

LilvHost::LilvHost (const std::string& bundlePath, const std::string& uri, double sampleRate, int maxBlockSize)
    : maxBlock (maxBlockSize)
{
    world = lilv_world_new();
    // The slash at the end marks the URI as a folder, which lilv needs to resolve the files inside
    // the bundle.
    const Node bundle (lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str()));
    // Only this bundle is loaded, so an installed plug-in with the same URI cannot be picked up
    // instead.
    lilv_world_load_bundle (world, bundle.node);

    const Node pluginUri (lilv_new_uri (world, uri.c_str()));
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri.node);

    // The instance stays null, which isLoaded reports, and the destructor then has just the world
    // to free.
    if (plugin == nullptr)
        return;

    const Node audioClass (lilv_new_uri (world, LV2_CORE__AudioPort));
    const Node controlClass (lilv_new_uri (world, LV2_CORE__ControlPort));
    const Node atomClass (lilv_new_uri (world, LV2_ATOM__AtomPort));
    const Node inputClass (lilv_new_uri (world, LV2_CORE__InputPort));

    // Ports are visited by index, so the position in the audio lists is the channel number used by
    // activate and run.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        const auto isInput = lilv_port_is_a (plugin, port, inputClass.node);

        if (lilv_port_is_a (plugin, port, audioClass.node))
            (isInput ? audioInputs : audioOutputs).push_back (i);
        else if (lilv_port_is_a (plugin, port, atomClass.node))
            atomPorts.push_back ({ i, isInput });
        else if (lilv_port_is_a (plugin, port, controlClass.node))
        {
            // The range call hands over a node that has to be freed here. A port with no default
            // starts at 0.
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            const auto value = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            // The symbol is copied into a string; its node belongs to the port and is not freed.
            controlPorts.push_back ({ i, lilv_node_as_string (lilv_port_get_symbol (plugin, port)), value });
        }
    }

    // Everything is filled in before instantiation, because the plug-in may read the options and
    // map URIs during that call.
    auto features = std::make_shared<Features>();
    features->map = { this, &LilvHost::mapUri };
    features->maxBlock = maxBlockSize;
    features->rate = (float) sampleRate;
    const auto intType = mapUri (this, LV2_ATOM__Int);
    // An option carries a pointer to its value, not the value, so the fields it points to must
    // outlive the instance. The keys are mapped through the same table the plug-in uses, so both
    // sides agree on the IDs.
    features->options[0] = { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &features->minBlock };
    features->options[1] = { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &features->maxBlock };
    features->options[2] = { LV2_OPTIONS_INSTANCE, 0, mapUri (this, LV2_PARAMETERS__sampleRate), sizeof (float), mapUri (this, LV2_ATOM__Float), &features->rate };
    features->mapFeature.data = &features->map;
    features->optionsFeature.data = features->options;

    instance = lilv_plugin_instantiate (plugin, sampleRate, features->list);
    // The pointer to void still destroys the object as Features. Members go after the destructor
    // body, so it outlasts the instance freed there.
    keepAlive = features;
}

LilvHost::~LilvHost()
{
    // Taken down in reverse order: deactivated, then freed, and the world last, since the
    // plug-in's description belongs to it.
    if (instance != nullptr)
    {
        if (active)
            lilv_instance_deactivate (instance);

        lilv_instance_free (instance);
    }

    lilv_world_free (world);
}

bool LilvHost::setControl (const std::string& symbol, float value)
{
    for (auto& port : controlPorts)
    {
        if (port.symbol == symbol)
        {
            // The plug-in sees the new value at its next run if activate connected the control
            // ports.
            port.value = value;
            return true;
        }
    }

    return false;
}

float LilvHost::control (const std::string& symbol) const
{
    for (const auto& port : controlPorts)
        if (port.symbol == symbol)
            return port.value;

    // An unknown symbol reads as 0, the same as a port that holds 0.
    return 0.0f;
}

void LilvHost::activate (const PortConnections& connections)
{
    // One flag serves an input and an output of the same number, so the larger count is used: one
    // input and two outputs need two flags.
    const auto channels = std::max (audioInputs.size(), audioOutputs.size());
    connectedChannels = connections.audioChannels.empty() ? std::vector<bool> (channels, true) : connections.audioChannels;
    // Channels the caller did not mention stay unconnected: a list holding just true becomes true,
    // false for two channels.
    connectedChannels.resize (channels, false);
    // Allocated before any pointer is handed out, and fixed at the largest block, which run must
    // not exceed.
    inputBuffers.assign (audioInputs.size(), std::vector<float> ((size_t) maxBlock));
    outputBuffers.assign (audioOutputs.size(), std::vector<float> ((size_t) maxBlock));

    // Every port starts unconnected; only those asked for are connected.
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        lilv_instance_connect_port (instance, i, nullptr);

    for (size_t c = 0; c < audioInputs.size(); ++c)
        if (connectedChannels[c])
            lilv_instance_connect_port (instance, audioInputs[c], inputBuffers[c].data());

    for (size_t c = 0; c < audioOutputs.size(); ++c)
        if (connectedChannels[c])
            lilv_instance_connect_port (instance, audioOutputs[c], outputBuffers[c].data());

    if (connections.controls)
        for (auto& port : controlPorts)
            lilv_instance_connect_port (instance, port.index, &port.value);

    if (connections.atoms)
    {
        // 1024 words of 8 bytes make 8192 bytes per port; 64-bit elements give the alignment atoms
        // need.
        atomBuffers.assign (atomPorts.size(), std::vector<uint64_t> (1024));

        for (size_t k = 0; k < atomPorts.size(); ++k)
            lilv_instance_connect_port (instance, atomPorts[k].index, atomBuffers[k].data());
    }

    connectedAtoms = connections.atoms;

    lilv_instance_activate (instance);
    active = true;
}

// The block size must be from 1 up to the size given to the constructor. The first channel sets
// the length, so the others must be at least as long. The last block may be short: 1000 frames in
// blocks of 512 run as 512 and 488.
std::vector<std::vector<float>> LilvHost::run (const std::vector<std::vector<float>>& input, int blockSize)
{
    const auto length = input.empty() ? size_t { 0 } : input[0].size();
    std::vector<std::vector<float>> output (audioOutputs.size(), std::vector<float> (length, 0.0f));
    const auto sequenceType = mapUri (this, LV2_ATOM__Sequence);
    const auto chunkType = mapUri (this, LV2_ATOM__Chunk);

    for (size_t pos = 0; pos < length; pos += (size_t) blockSize)
    {
        const auto n = std::min ((size_t) blockSize, length - pos);

        for (size_t c = 0; c < inputBuffers.size() && c < input.size(); ++c)
            std::copy (input[c].begin() + (long) pos, input[c].begin() + (long) (pos + n), inputBuffers[c].begin());

        // Connected atom ports hold an empty sequence in, and the room for one out, every block.
        for (size_t k = 0; k < atomPorts.size() && connectedAtoms; ++k)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[k].data());
            // An atom's size leaves out its own header, so 8192 bytes leave 8184. It is set again
            // for each block because the plug-in replaces it with the size of what it wrote.
            const auto room = (uint32_t) (atomBuffers[k].size() * sizeof (uint64_t) - sizeof (LV2_Atom));
            sequence->atom = atomPorts[k].isInput ? LV2_Atom { (uint32_t) sizeof (LV2_Atom_Sequence_Body), sequenceType }
                                                  : LV2_Atom { room, chunkType };
            sequence->body = { 0, 0 };
        }

        lilv_instance_run (instance, (uint32_t) n);

        // Unconnected outputs are skipped and keep the zeros they were created with.
        for (size_t c = 0; c < outputBuffers.size(); ++c)
            if (connectedChannels[c])
                std::copy (outputBuffers[c].begin(), outputBuffers[c].begin() + (long) n, output[c].begin() + (long) pos);
    }

    return output;
}

} // namespace velmora::test
