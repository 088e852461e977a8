#include "sources/radio/ble_adverts.h"

namespace bexo::battery {

// This build has no advertisement watcher: the task ends at once and nothing is ever heard.
void runAdvertWatcherTask(Signal&, std::function<void()>) {}

}  // namespace bexo::battery
