#pragma once

namespace clusmin {

// path.ini.
struct PathSettings {
    bool pathSwitch = false;   // write path.xyz frames and announce the file
    int pathCapacity = 0;      // M
    bool unusedSwitch = false; // read, unused
};

}  // namespace clusmin
