// The retuning chain as a WebAssembly module without JavaScript glue: a handful of C functions
// that the page's audio worklet and its conversion workers call on one chain each. The caller
// writes a block into the chain's channel buffers in the module's memory, calls velmora_process
// and reads the block back from the same buffers.

#include "processor/RetuningChain.h"

#include <emscripten/emscripten.h>

#include <new>
#include <vector>

namespace
{

struct Instance
{
    velmora::RetuningChain chain;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
    int blockSize = 0;
};

} // namespace

extern "C"
{
    /** A chain for numChannels (1 to 8) channels at sampleRate, taking blocks of up to
        blockSize samples; null for arguments it cannot take or when memory runs out. */
    EMSCRIPTEN_KEEPALIVE Instance* velmora_create (int numChannels, double sampleRate, int blockSize)
    {
        if (numChannels < 1 || numChannels > velmora::RetuningChain::maxChannels || ! (sampleRate >= 80.0)
            || sampleRate > 1.0e6 || blockSize < 1 || blockSize > 65536)
            return nullptr;

        auto* instance = new (std::nothrow) Instance;

        if (instance == nullptr)
            return nullptr;

        instance->chain.prepare (numChannels, sampleRate, blockSize);
        instance->buffers.assign ((size_t) numChannels, std::vector<float> ((size_t) blockSize, 0.0f));

        for (auto& channel : instance->buffers)
            instance->pointers.push_back (channel.data());

        instance->blockSize = blockSize;
        return instance;
    }

    EMSCRIPTEN_KEEPALIVE void velmora_destroy (Instance* instance) { delete instance; }

    /** Where channel c's block goes in, and comes out. */
    EMSCRIPTEN_KEEPALIVE float* velmora_channel (Instance* instance, int c)
    {
        return c >= 0 && c < (int) instance->pointers.size() ? instance->pointers[(size_t) c] : nullptr;
    }

    /** Processes the first n samples of every channel buffer in place (n is clamped to the
        block size); retuned chooses the switch's position, with a crossfade after a change. */
    EMSCRIPTEN_KEEPALIVE void velmora_process (Instance* instance, int n, int retuned)
    {
        instance->chain.process (instance->pointers.data(), n < instance->blockSize ? n : instance->blockSize, retuned != 0);
    }

    /** Silence in every part of the chain, as after creation (a jump in the input). */
    EMSCRIPTEN_KEEPALIVE void velmora_reset (Instance* instance) { instance->chain.reset(); }

    /** The delay of the output behind the input, in samples, whichever way the switch stands. */
    EMSCRIPTEN_KEEPALIVE int velmora_latency (Instance* instance) { return instance->chain.latencySamples(); }
}
