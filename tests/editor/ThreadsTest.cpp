// The plug-in as a host runs it: the window open and animating on the message thread, audio
// processed on a thread of its own and `enabled` automated from a third, all at once, while the
// message thread also clicks the window and saves and restores the state. `make test-tsan` builds
// this program with ThreadSanitizer, which reports any data race among the three; in every build
// the test checks that all three made progress, the audio stayed finite and the picture moved.
#include "EditorTestSupport.h"
#include "ScreenImage.h"

#include "processor/ProcessorTestHelpers.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;

/** What a host hears from the processor, from whichever thread it comes. */
struct CountingHost final : juce::AudioProcessorListener
{
    std::atomic<int> valueChanges { 0 }, gestures { 0 };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++valueChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};

juce::uint64 pictureHash (const juce::Image& image)
{
    juce::uint64 hash = 14695981039346656037ull;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            hash = (hash ^ image.getPixelAt (x, y).getARGB()) * 1099511628211ull;

    return hash;
}

/** Blocks of noise of random length, now and then through the host's bypass. */
void runAudio (NewProjectAudioProcessor& processor, const std::atomic<bool>& stop,
               std::atomic<int>& blocks, std::atomic<int>& badSamples)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int> length (1, maxBlock);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (2, maxBlock);
    juce::MidiBuffer midi;

    while (! stop.load())
    {
        const auto n = length (random);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, noise (random));

        if (blocks.load() % 50 == 49)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                if (! velmora::test::isSaneSample (block.getSample (c, i)))
                    ++badSamples;

        ++blocks;
    }
}

/** `enabled` switched as an automation lane would, one gesture per change. */
void runAutomation (NewProjectAudioProcessor& processor, const std::atomic<bool>& stop, std::atomic<int>& changes)
{
    auto* parameter = processor.apvts.getParameter ("enabled");
    std::mt19937 random (11);

    while (! stop.load())
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost ((random() & 1) != 0 ? 1.0f : 0.0f);
        parameter->endChangeGesture();
        ++changes;
        std::this_thread::sleep_for (std::chrono::milliseconds (1 + (int) (random() % 4)));
    }
}
}

TEST (Threads, WindowAudioAndAutomationRunTogether)
{
    auto processor = velmora::test::makePreparedProcessor (2, sampleRate, maxBlock);
    CountingHost host;
    processor->addListener (&host);

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badSamples { 0 }, automationChanges { 0 };
    std::thread audio (runAudio, std::ref (*processor), std::cref (stop), std::ref (blocks), std::ref (badSamples));
    std::thread automation (runAutomation, std::ref (*processor), std::cref (stop), std::ref (automationChanges));

    std::set<juce::uint64> screens;
    {
        velmora::test::DesktopMouse mouse (*editor);
        const auto end = juce::Time::getMillisecondCounter() + 3000;

        for (int round = 0; juce::Time::getMillisecondCounter() < end; ++round)
        {
            velmora::test::runMessageLoopFor (40);

            // A click on the picture switches `enabled`; one on the logo opens or closes the overlay.
            if (round % 5 == 0)
                mouse.click (round % 10 == 0 ? juce::Point<int> { 150, 300 } : juce::Point<int> { 275, 25 });

            // A host saving its project now and then, and restoring what it saved.
            juce::MemoryBlock state;
            processor->getStateInformation (state);

            if (round % 7 == 0)
                processor->setStateInformation (state.getData(), (int) state.getSize());

            if (const auto shot = velmora::test::screenArea (editor->getScreenBounds().withSize (300, 200)); shot.isValid())
                screens.insert (pictureHash (shot));
        }
    }

    stop = true;
    audio.join();
    automation.join();
    processor->removeListener (&host);
    editor.reset();

    EXPECT_GE (blocks.load(), 20) << "the audio thread hardly ran";
    EXPECT_GE (automationChanges.load(), 20) << "the automation thread hardly ran";
    EXPECT_GE (host.gestures.load(), automationChanges.load()) << "every automated change is one gesture";
    EXPECT_EQ (badSamples.load(), 0) << "samples outside [-4, 4] or not finite";
    EXPECT_GE (screens.size(), 3u) << "the window did not animate";
}
