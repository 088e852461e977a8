#pragma once

#include <map>
#include <string>
#include <vector>

namespace bexo::test {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program to completion with extra environment variables (an empty value unsets one), capturing
// standard output and error. Standard input is empty. A run past the time limit is killed.
RunResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     int timeoutSeconds = 120);

// A program kept running in the background with its output discarded and its standard input an open
// pipe (so a program that reads it waits). The destructor closes the pipe and ends the program.
class Background {
public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

private:
    int pid_ = -1;
    int stdinWrite_ = -1;
};

// A fresh empty folder under the system temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
void RemoveTree(const std::string& path);

}  // namespace bexo::test
