#include "installer/installer.h"

namespace bexo::installer {

// Installing per user (Start Menu, the list of installed programs, the Run key) is a Windows
// facility; the native program says so instead of pretending.
Result<Platform> PlatformInstaller() {
    return Fail("the installer needs Windows");
}

}  // namespace bexo::installer
