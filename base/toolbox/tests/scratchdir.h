// A temporary directory for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-toolbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(_path); }

    const std::string &path() const { return _path; }

    // writes a file of exactly these bytes and returns its path
    std::string write(const std::string &name, const std::string &content) const
    {
        std::string file = _path + "/" + name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    std::string _path;
};
