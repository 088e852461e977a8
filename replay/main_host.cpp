// Entry point of the native trace player.
#include <string>
#include <vector>

#include "player.h"

int main(int argc, char** argv) {
    return bexo::replay::PlayerMain(std::vector<std::string>(argv + 1, argv + argc));
}
