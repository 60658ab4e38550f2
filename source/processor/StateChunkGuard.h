#pragma once

namespace velmora
{

/**
    Whether a saved-state chunk may be handed to the framework's XML reader.

    That reader recurses once for every element it enters, so a damaged or hostile project
    nesting elements a few hundred thousand deep would run it off the end of the host thread's
    stack: a chunk in which the reader would go deeper than maxDepth elements is refused
    (xmlNestingDepth reads the text as the reader does; a text whose depth it cannot tell is
    refused as well). Elements side by side cost no stack, but every one costs memory and time:
    a chunk whose XML text holds more than maxOpeningBrackets '<' is refused too. The plug-in's
    own chunks hold four and nest two deep; later versions may add children, which are carried
    over, and thousands of them still pass.

    The reader also trusts the text to be UTF-8: a lead byte without its continuation bytes makes
    it step over the end of the text and read past its buffer. Text that is not well-formed UTF-8
    is no XML document either, so it is refused as well. So is text with an '&' that does not
    start one of the five predefined entity references or a well-formed character reference (a
    cut-off or malformed reference also makes the reader step over the end, and it parses the
    name of an unknown entity that starts with '<' as elements), and text with a processing
    instruction ("<?") after the XML declaration: inside an element and followed by text, one
    sends the reader round the same place for ever.

    The text is located as the framework's unwrapping does: after the 8-byte header, as long as its
    length field says, cut at the end of the data. Chunks without that shape pass, as the framework
    ignores them anyway.
*/
bool isSafeToParse (const void* chunk, int sizeInBytes, int maxOpeningBrackets = 65536, int maxDepth = 1024) noexcept;

} // namespace velmora
