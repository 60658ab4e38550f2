/*
 * Builds saved-state chunks by hand, gives them to a processor, and judges the result by the value
 * of its enabled parameter and by what it saves next. Text goes through document() for the XML
 * wrapper and chunk() or rawChunk() for the binary frame, while savedXml() undoes that frame on
 * the way out. A new processor starts with the parameter on, so the tests set or send the opposite
 * value wherever a restore has to be seen to act. Processors are created inside each test or loop
 * pass, so no state passes between cases.
 */
#include "processor/NewProjectAudioProcessor.h"
#include "support/EnabledSwitch.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::test
{
namespace
{
    // Written little-endian, the bytes come out as 56 43 32 21, which is "VC2!" in ASCII.
    constexpr juce::uint32 magic = 0x21324356;

    /** A chunk as the host stores it: magic, length, the XML text, a zero byte. */
    juce::MemoryBlock rawChunk (const std::string& text, juce::int64 lengthField = -1, juce::uint32 magicField = magic)
    {
        // A negative lengthField means the true length of the text. The parameter is 64 bits wide
        // so that a case can ask for 0x80000010 as a positive number and have the cast store
        // exactly those bits. The zero byte at the end is not part of the length: a text of 95
        // bytes gives a length field of 95 and a chunk of 104 bytes.
        juce::MemoryOutputStream out;
        out.writeInt ((int) magicField);
        out.writeInt ((int) (lengthField < 0 ? (juce::int64) text.size() : lengthField));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Converts the text to UTF-8 first, so a case that needs bytes which are not valid UTF-8 has
    // to call rawChunk() directly.
    juce::MemoryBlock chunk (const juce::String& xml, juce::int64 lengthField = -1, juce::uint32 magicField = magic)
    {
        return rawChunk (xml.toStdString(), lengthField, magicField);
    }

    // Uses the same declaration and single space as the processor's own output, which lets a test
    // compare savedXml() with the text it sent in.
    juce::String document (const juce::String& root, const juce::String& params)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + params + "</" + root + ">";
    }

    // Reads the value the parameter tree holds, 1.0 for on and 0.0 for off, rather than asking the
    // processor's isEnabled().
    float enabledValue (NewProjectAudioProcessor& p)
    {
        return p.apvts.getRawParameterValue ("enabled")->load();
    }

    // Checks the frame of every save it unpacks, so each test that reads the text also covers the
    // magic, the length and the closing zero.
    juce::String savedXml (NewProjectAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), magic);
        // Nine bytes are not text: four of magic, four of length and the zero at the end.
        EXPECT_EQ (length, block.getSize() - 9);
        EXPECT_EQ (bytes[block.getSize() - 1], 0);
        return juce::String::fromUTF8 (bytes + 8, (int) length);
    }
}

// The chunk byte for byte: the magic "VC2!", the length of the text (little-endian), the text on
// one line with the declaration, the parameter's value as "1" or "0", a zero byte.
TEST (State, SavesTheChunkByteForByte)
{
    // The whole text is spelled out rather than built with document(), so a change to that helper
    // cannot hide a change in the saved format.
    const struct
    {
        bool on;
        std::string text;
    } cases[] = {
        { true, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"enabled\" value=\"1\"/></Parameters>" },
        { false, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"enabled\" value=\"0\"/></Parameters>" },
    };

    for (const auto& c : cases)
    {
        NewProjectAudioProcessor p;
        setEnabled (p, c.on);
        juce::MemoryBlock block;
        p.getStateInformation (block);

        std::string expected = "VC2!";
        // Both texts are 95 bytes long, so the field is 5f 00 00 00. The upper two bytes are fixed
        // at zero, which holds for texts shorter than 65536 bytes.
        expected += std::string { (char) (c.text.size() & 0xff), (char) (c.text.size() >> 8 & 0xff), 0, 0 };
        expected += c.text;
        // Appending the literal "\0" would add nothing, because it reads as an empty C string; the
        // count makes the byte real.
        expected += std::string (1, '\0');
        // The block's size is passed explicitly, so the zero bytes in the length field and at the
        // end take part in the comparison.
        EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), expected) << (c.on ? "on" : "off");
    }
}

TEST (State, FreshInstanceSavesOneEnabledParameterThatRestores)
{
    NewProjectAudioProcessor p;
    EXPECT_EQ (savedXml (p), "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"enabled\" value=\"1\"/></Parameters>");

    juce::MemoryBlock block;
    p.getStateInformation (block);
    NewProjectAudioProcessor restored;
    // Without this the last check would pass even if the restore did nothing, since a new instance
    // is already on.
    setEnabledValue (restored, 0.0f);
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (enabledValue (restored), 1.0f);
}

TEST (State, OffSurvivesARoundTrip)
{
    NewProjectAudioProcessor p;
    // Off differs from a new instance's value, so the second processor can only reach it through
    // the restored chunk.
    setEnabledValue (p, 0.0f);
    juce::MemoryBlock block;
    p.getStateInformation (block);

    NewProjectAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (enabledValue (restored), 0.0f);
    EXPECT_FALSE (restored.isEnabled());
}

// Chunks that cannot be read leave the parameter as it was, silently.
TEST (State, UnreadableChunksAreIgnored)
{
    // The text would switch a new instance off. If a damaged chunk made from it were applied after
    // all, the value would read 0.0 instead of the expected 1.0.
    const auto off = document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/>");
    const auto valid = chunk (off);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    // The first two cases cut a good chunk: eight bytes leave the header with no text, four leave
    // the magic alone. The next four damage one header field or drop everything, and the rest have
    // a sound header around text that must be refused. In many of those the PARAM comes before the
    // damage, so a reader that applied what it had parsed so far would fail here.
    const Case cases[] = {
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "four bytes", juce::MemoryBlock (valid.getData(), 4) },
        { "empty", juce::MemoryBlock() },
        { "wrong magic", chunk (off, -1, 0x12345678) },
        { "length zero", chunk (off, 0) },
        { "length with the top bit set", chunk (off, (juce::int64) 0x80000010u) },
        { "not XML", chunk ("this is not XML") },
        { "another root", chunk (document ("Settings", "<PARAM id=\"enabled\" value=\"0\"/>")) },
        { "text that is not UTF-8", rawChunk ("<Parameters><PARAM id=\"enabled\" value=\"0\"/>\xfc\xfc</Parameters>") },
        { "an attribute given twice", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0\" value=\"nan\"/>")) },
        { "a processing instruction before text", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/><?pi?>text")) },
        { "a character reference to no character", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/>&#6d=\"x;")) },
        { "an entity that is not declared", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/>&<a b;")) },
        { "text ending in a character reference", chunk ("<Parameters><PARAM id=\"enabled\" value=\"0\" name=\"&#x4") },
        { "more than 65536 elements", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/>" + juce::String::repeatedString ("<a/>", 70000))) },
        { "a tag name beyond ASCII, which the reader reads by the locale",
          chunk (document ("Parameters", juce::String::fromUTF8 ("<PARAM id=\"enabled\" value=\"0\"/><\xc3\xa9t\xc3\xa9/>"))) },
    };

    for (const auto& c : cases)
    {
        NewProjectAudioProcessor p;
        p.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (enabledValue (p), 1.0f) << c.name;
    }

    // No data at all, with a null pointer, must also leave the value alone.
    NewProjectAudioProcessor p;
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (enabledValue (p), 1.0f);
}

// The framework's XML reader recurses for every element it enters: a damaged project nesting
// elements hundreds of thousands deep would take it through the whole stack of the host's thread.
// Such a chunk is unreadable; nesting up to 1,024 elements deep (the root counted) is still read,
// however the text hides its tags from a plain search (here a "/>" inside an attribute value).
TEST (State, ChunksThatWouldExhaustTheStackAreIgnored)
{
    // Opens all the elements before closing any, so the depth equals the argument: nested (2)
    // gives two opening tags, then two closing ones.
    const auto nested = [] (int depth) {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a x=\"/>\">";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return juce::String (text);
    };

    // Placed ahead of the nested elements, so an expected 0.0 means the chunk was read and 1.0
    // means it was refused as a whole.
    const auto offParam = juce::String ("<PARAM id=\"enabled\" value=\"0\"/>");
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        float expected;
    };
    // The middle pair pins the limit from both sides: 1023 levels plus the root make 1024 and are
    // read, one more makes 1025 and is refused.
    const Case cases[] = {
        { "nested 200 deep", chunk (document ("Parameters", offParam + nested (200))), 0.0f },
        { "nested 1023 deep, with the root 1024", chunk (document ("Parameters", offParam + nested (1023))), 0.0f },
        { "nested 1024 deep, with the root 1025", chunk (document ("Parameters", offParam + nested (1024))), 1.0f },
        { "nested 300000 deep", chunk (document ("Parameters", offParam + nested (300000))), 1.0f },
    };

    for (const auto& c : cases)
    {
        NewProjectAudioProcessor p;
        p.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (enabledValue (p), c.expected) << c.name;
        // The processor must still be able to save after either outcome. Only the start is
        // compared, because the value differs between cases and accepted nesting follows the
        // parameter.
        EXPECT_TRUE (savedXml (p).startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters><PARAM id=\"enabled\"")) << c.name;
    }
}

TEST (State, ReadableChunksOfEveryAcceptedShape)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        // Set before the restore. It is the opposite of the expected value where the chunk must
        // change something, and equal to it where the chunk must leave the value alone.
        float before;
        float expected;
    };
    const auto offParam = juce::String ("<PARAM id=\"enabled\" value=\"0\"/>");
    // "No PARAM" starts from off, so it also shows that a missing parameter does not fall back to
    // on. The value -1e308 fits a double but not a float, and counts as no usable number. With two
    // PARAMs for the same id, 1 followed by 0 ends at 0.
    const Case cases[] = {
        { "root in another letter case", chunk (document ("parameters", offParam)), 1.0f, 0.0f },
        { "length beyond the data", chunk (document ("Parameters", offParam), 5000), 1.0f, 0.0f },
        { "no PARAM keeps the value", chunk (document ("Parameters", "")), 0.0f, 0.0f },
        { "PARAM for another id", chunk (document ("Parameters", "<PARAM id=\"gain\" value=\"0\"/>")), 1.0f, 1.0f },
        { "PARAM without value turns on", chunk (document ("Parameters", "<PARAM id=\"enabled\"/>")), 0.0f, 1.0f },
        { "value that is no number turns on", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"nan\"/>")), 0.0f, 1.0f },
        { "value beyond float turns on", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"-1e308\"/>")), 0.0f, 1.0f },
        { "the last PARAM for enabled decides", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"1\"/>" + offParam)), 1.0f, 0.0f },
        { "on as saved now", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"1\"/>")), 0.0f, 1.0f },
        { "on as saved before, with a decimal point", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"1.0\"/>")), 0.0f, 1.0f },
        { "off as saved before, with a decimal point", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"0.0\"/>")), 1.0f, 0.0f },
        { "on with more decimals", chunk (document ("Parameters", "<PARAM id=\"enabled\" value=\"1.000000\"/>")), 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        NewProjectAudioProcessor p;
        setEnabledValue (p, c.before);
        p.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (enabledValue (p), c.expected) << c.name;
    }
}

// A later version's chunk may carry many children of its own: thousands of small ones are read
// (the limit on elements is for hostile input) and written back as they came, in their order.
TEST (State, ThousandsOfExtraChildrenSurviveASaveAndARestore)
{
    juce::String extras;

    // The escaped angle brackets check that escaping survives too: the first child is written as
    // n="0" with text="&lt;0&gt;". With the root and the PARAM this makes 5002 elements, well
    // under the 65536 allowed. The text passes 65535 bytes, so its length needs a third byte.
    for (int i = 0; i < 5000; ++i)
        extras << "<EXTRA n=\"" << i << "\" text=\"&lt;" << i << "&gt;\"/>";

    const auto xml = document ("Parameters", "<PARAM id=\"enabled\" value=\"0\"/>" + extras);
    const auto data = chunk (xml);

    NewProjectAudioProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (enabledValue (p), 0.0f);
    EXPECT_EQ (savedXml (p), xml) << "the saved text is the restored text";

    // Restores from the processor's own save rather than from the handmade chunk, so a loss that
    // appears only on the second pass is caught.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    NewProjectAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (enabledValue (again), 0.0f);
    EXPECT_EQ (savedXml (again), xml);
}

TEST (State, UnknownAttributesAndChildrenAreCarriedIntoTheNextSave)
{
    // Puts something unknown in each of three places: on the root, on the known PARAM and as a
    // separate child.
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters future=\"7\">"
                     "<PARAM id=\"enabled\" value=\"0\" note=\"kept\"/><EXTRA a=\"b\"/></Parameters>";
    const auto data = chunk (xml);

    NewProjectAudioProcessor p;
    p.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (enabledValue (p), 0.0f);

    const auto saved = savedXml (p);
    // Searches for the pieces rather than comparing the whole text, so the order of attributes is
    // left open.
    EXPECT_TRUE (saved.contains ("future=\"7\"")) << saved;
    EXPECT_TRUE (saved.contains ("note=\"kept\"")) << saved;
    EXPECT_TRUE (saved.contains ("<EXTRA a=\"b\"/>")) << saved;
}

} // namespace velmora::test
