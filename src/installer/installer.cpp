#include "installer/installer.h"

namespace bexo::installer {

// The per-user installer is not built yet; both operations say so instead of pretending to succeed.
Status Install(bool) { return Fail("installer not built yet"); }
Status Uninstall(bool) { return Fail("uninstaller not built yet"); }

}  // namespace bexo::installer
