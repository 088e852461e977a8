#include "hid/hid.h"

namespace bexo::hid {

// HID access comes with its own backend; until then enumeration says so instead of listing nothing.
Result<Enumeration> EnumerateWithDiagnostics() { return Fail("HID access not built yet"); }

}  // namespace bexo::hid
