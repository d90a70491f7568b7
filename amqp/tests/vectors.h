#pragma once
// Golden octets made by an independent encoder (vectors/make_vectors.py),
// looked up by group and name.
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace AMQP
{
namespace Test
{

inline std::string fromHex(const std::string &hex)
{
    if (hex.size() % 2) throw std::invalid_argument("odd hex: " + hex);
    std::string octets;
    for (size_t i = 0; i < hex.size(); i += 2) octets.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return octets;
}

inline std::string toHex(const std::string &octets)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : octets)
    {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The octets of vector name in group; throws when the file or the vector is missing.
inline std::string golden(const std::string &group, const std::string &name)
{
    static const std::map<std::string, std::string> vectors = [] {
        std::map<std::string, std::string> vectors;
        std::ifstream file(std::string(TEST_DATA_DIR) + "/vectors/vectors.txt");
        if (!file) throw std::runtime_error("cannot read vectors/vectors.txt");
        std::string line;
        while (std::getline(file, line))
        {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string g, n, hex;
            fields >> g >> n >> hex;
            vectors[g + " " + n] = fromHex(hex);
        }
        return vectors;
    }();
    auto found = vectors.find(group + " " + name);
    if (found == vectors.end()) throw std::runtime_error("no vector " + group + " " + name);
    return found->second;
}

} // namespace Test
} // namespace AMQP
