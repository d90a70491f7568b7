#include "service/randomname.h"
#include <random>

RandomName::RandomName(const std::string &prefix) : _text(prefix)
{
    // seeded from the system's entropy: two services stopping in the same second must not meet
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> letter(0, 25);
    for (int i = 0; i < 8; ++i) _text.push_back(static_cast<char>('a' + letter(generator)));
}
