// Fuzz target for the RTF reader, writer and rich-to-plain conversion: any input must
// be read without a crash or a hang, and what the writer makes of the result must read
// back to a document the writer writes the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/Exception.h"
#include "toolkit/rtf/RtfPlain.h"
#include "toolkit/rtf/RtfReader.h"
#include "toolkit/rtf/RtfWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    try {
        (void)tk::CommentToPlain(in);
    } catch (const tk::Exception&) {
        // neither RTF nor text: the caller shows the message
    }
    if (!tk::LooksLikeRtf(in)) return 0;
    tk::RtfDocument first = tk::ReadRtf(in);
    std::string written = tk::WriteRtf(first);
    tk::RtfDocument second = tk::ReadRtf(written);
    if (tk::WriteRtf(second) != written) __builtin_trap();
    (void)tk::PlainText(second);
    return 0;
}
