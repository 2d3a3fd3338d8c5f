// --dos-names: MAG files named as MS-DOS names them, 8 characters and the
// extension, unique in their folder.
#pragma once

#include <map>
#include <set>
#include <string>

namespace anytomag {

class dos_names {
public:
    // The MS-DOS name for `path` (a folder, if any, and NAME.mag): NAME made
    // of the characters MS-DOS takes, in lower case, cut to 8, and, should
    // another output of the run in that folder or a file there of another
    // case or kind have it already, ended with ~1, ~2, ... A regular file
    // of exactly that name is replaced, as every output is.
    std::string name_for(const std::string& path);

private:
    std::set<std::string>& taken_in(const std::string& folder);

    // Per folder (canonical): the lower-case names that cannot be used.
    std::map<std::string, std::set<std::string>> taken_;
};

}  // namespace anytomag
