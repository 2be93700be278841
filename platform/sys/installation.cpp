// The installation's entries of the program directory, known by name and by kind.
#include "platform/sys/installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/sys/confine.h"
#include "platform/sys/files.h"

namespace fs = std::filesystem;

namespace vsys {

namespace {

// Entries the build puts in the program directory (the INI writer's temporary too). Folders count with
// everything below them, also what is not there yet.
constexpr std::array<std::string_view, 9> kInstalledNames{
    "web", "panels", "Vantrel", "VantrelReview", "odbcreg", "Vantrel.chm", "VANTREL.INI", "TEMP.INI",
    "default.scenario"};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(const std::string& text, std::string_view tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Names compare without case: a share that folds case would reach the same file by another spelling.
bool installed_name(const std::string& name)
{
    const std::string low = lower(name);
    if (std::any_of(kInstalledNames.begin(), kInstalledNames.end(),
                    [&](std::string_view n) { return lower(n) == low; }))
        return true;
    if (ends_with(low, ".hex")) return true;  // the board's firmware images
    // Shared libraries, versioned or not.
    return low.rfind("lib", 0) == 0 && (ends_with(low, ".so") || low.find(".so.") != std::string::npos);
}

// A program installed beside the others that the list does not name. Data files all carry an extension, and
// a share that marks every file executable must not make them untouchable.
bool executable_file(const fs::path& path)
{
    if (path.filename().string().find('.') != std::string::npos) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

}  // namespace

bool belongs_to_installation(const fs::path& path)
{
    std::error_code ec;
    const fs::path program = fs::canonical(project_dir(), ec);
    if (ec || !path_within(path, program)) return false;
    const fs::path inside = path.lexically_relative(program);
    if (inside.empty() || *inside.begin() == ".") return false;  // the program directory itself
    const fs::path first = *inside.begin();
    return installed_name(first.string()) || executable_file(program / first);
}

bool installation_file_id(dev_t device, ino_t inode)
{
    std::error_code ec;
    const fs::path program = fs::canonical(project_dir(), ec);
    if (ec) return false;
    const auto same = [&](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == inode;
    };
    for (fs::directory_iterator it(program, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path entry = it->path();
        const std::string name = entry.filename().string();
        if (!installed_name(name) && !executable_file(entry)) continue;
        if (same(entry)) return true;
        std::error_code walk_ec;
        if (!it->is_directory(walk_ec) || it->is_symlink(walk_ec)) continue;
        for (fs::recursive_directory_iterator in(entry, walk_ec), stop; !walk_ec && in != stop; in.increment(walk_ec))
            if (same(in->path())) return true;
    }
    return false;
}

}  // namespace vsys
