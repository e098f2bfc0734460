/*
 * Resolves the platform's installation prefix once per process and reads raw settings from the
 * environment. Setting calls getenv on every call and copies the value. PrefixDirectory builds its
 * result on first use through ResolvePrefix, which takes FLX_PREFIX or a default under
 * XDG_DATA_HOME or HOME, creates the directories, canonicalizes the path, trims trailing slashes
 * and keeps the result in a function-local static.
 */
#include "base/settings.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace platform {

namespace {

std::string DefaultPrefix()
{
    // XDG_DATA_HOME counts only when it is absolute; an empty or relative value falls back to
    // HOME, and with no HOME the base is /tmp.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/framelynx-platform";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/framelynx-platform";
}

// mkdir -p with mode 0700 for the directories it creates.
void MakeDirectories(const std::string& path)
{
    // The search starts at index 1, so the leading slash of an absolute path makes no empty first
    // part; for "/a/b" it creates "/a", then, with slash at npos, "/a/b". Existing directories
    // keep their modes, and the first failure other than EEXIST ends the loop without reporting
    // it.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

std::string ResolvePrefix()
{
    std::string prefix = Setting("FLX_PREFIX").value_or("");
    if (prefix.empty())
        prefix = DefaultPrefix();
    MakeDirectories(prefix);
    char resolved[PATH_MAX];
    // When realpath fails, the path is kept as it was given.
    if (::realpath(prefix.c_str(), resolved))
        prefix = resolved;
    // The size check keeps a lone "/"; "/data//" becomes "/data".
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    return prefix;
}

}  // namespace

const std::string& PrefixDirectory()
{
    // Built on the first call only, and C++ makes that initialization thread-safe; a later change
    // to FLX_PREFIX has no effect.
    static const std::string prefix = ResolvePrefix();
    return prefix;
}

std::optional<std::string> Setting(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

}  // namespace platform
