/*
 * Checks and shortens the full names held by the list, working on the text alone: a name is
 * accepted only below one of the two disk roots.
 */
#include "files/listed_names.h"

#include "platform/paths.h"

namespace {

// Below folder (mapped), with no step that leaves it.
bool strictly_inside(const std::string &path, const std::string &folder)
{
    // For the folder "/a", "/a/b" passes, while "/a", "/a/" and "/ab/c" do not.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
        return false;
    size_t start = folder.size() + 1;
    // The "<=" gives a trailing slash one last, empty step, so "/a/b/" is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string step = path.substr(start, end - start);
        if (step.empty() || step == "." || step == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::string listed_path(const std::string &full_name)
{
    for (const char *disk : {kImageStorePath, kUsbDiskRoot}) {
        const std::string mapped = sys_path(disk);
        if (strictly_inside(full_name, mapped))
            return full_name;
        // A fixed name, as the list may also hold it.
        if (!platform_root().empty() && strictly_inside(full_name, disk))
            return sys_path(full_name);
    }
    // Empty means the name is below neither disk.
    return "";
}

std::string shown_name(const std::string &full_name)
{
    const std::string &root = platform_root();
    // With the root "/r", "/r/x" becomes "/x", and "/r2/x" stays whole.
    if (!root.empty() && full_name.size() > root.size() && full_name.compare(0, root.size(), root) == 0 &&
        full_name[root.size()] == '/')
        return full_name.substr(root.size());
    return full_name;
}

std::string entry_name(const std::string &full_name)
{
    const size_t slash = full_name.rfind('/');
    return slash == std::string::npos ? full_name : full_name.substr(slash + 1);
}
