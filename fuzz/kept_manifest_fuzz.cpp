// Fuzz target: the list of copies a save kept aside, read back; what it accepts is written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/kept_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<KeptManifest> read = parse_manifest(text, why);
    if (!read) {
        if (why.empty()) std::abort();
        return 0;
    }
    const std::string written = manifest_text(*read);
    const std::optional<KeptManifest> again = parse_manifest(written, why);
    if (!again || manifest_text(*again) != written) std::abort();
    return 0;
}
