#pragma once
// A shared data folder of its own per test: VEROLT_COMMON_APPDATA points at a temporary folder,
// so no test reads or writes this machine's files. Log lines are captured.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/logcapture/logcapture.h"
#include "testing/testfs/testfs.h"

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root_ = dir_.path();
        setenv("VEROLT_COMMON_APPDATA", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("VEROLT_COMMON_APPDATA");
    }

    std::string DataDir() const { return root_ + "/Verolt/CtApi"; }
    std::string DataFile(const std::string& name) const { return DataDir() + "/" + name; }
    std::string ConfigPath() const { return DataFile("duror.xml"); }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    // Writes text to path, creating its folders.
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    void WriteConfig(const std::string& text) const { Write(ConfigPath(), text); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The document as the library prints it after parsing: equal trees print the same.
    static std::string Tree(const std::string& xml) {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        if (doc.Error()) return std::string("parse error: ") + doc.ErrorDesc();
        TiXmlPrinter printer;
        doc.Accept(&printer);
        return printer.Str();
    }

    testfs::TempDir dir_;
    std::string root_;
    logcapture::LogCapture log;
};
