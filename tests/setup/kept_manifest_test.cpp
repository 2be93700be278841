// The list of kept copies: every byte of a kept value comes back; what is not a whole list is never read as one.
#include <gtest/gtest.h>

#include <string>

#include "setup/kept_manifest.h"

namespace {

KeptManifest sample()
{
    // A manifest for process 4 with four parts, the last marked as a folder, and a 13-value header
    // row. Numeric columns hold "12" and the rest "text"; value 0 holds "-4", the RUN_NUM the
    // parse compares with the process.
    KeptManifest m;
    m.process = 4;
    m.parts = {{"INST", "0004INST.DBF", "0004INST.DBF", false},
               {"NUMB", "0004NUMB.DBF", "", false},
               {"", "Setup/My Process.Vantrel", "My Process.Vantrel", false},
               {"", "00000004.INT", "", true}};
    m.header_found = true;
    for (int i = 0; i < 13; ++i) m.header.push_back({false, numeric_header_column(i) ? "12" : "text"});
    m.header[0].text = "-4";
    return m;
}

TEST(KeptManifest, EveryByteOfAValueComesBack)
{
    KeptManifest m = sample();
    // Value 9 gets every byte from 0 to 255, value 4 is empty but not null, and value 11 is null;
    // the text must keep all three apart.
    for (int ch = 0; ch < 256; ++ch) m.header[9].text += static_cast<char>(ch);
    m.header[4].text = "";
    m.header[11].null = true;
    m.header[11].text.clear();
    const std::string text = manifest_text(m);
    std::string why;
    const auto read = parse_manifest(text, why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->header[9].text, m.header[9].text);
    EXPECT_EQ(read->header[4].text, "");
    EXPECT_FALSE(read->header[4].null);
    EXPECT_TRUE(read->header[11].null);
    EXPECT_EQ(read->parts[2].path, "Setup/My Process.Vantrel");
    EXPECT_TRUE(read->parts[3].folder);
    // Writing the parsed list again gives the same text.
    EXPECT_EQ(manifest_text(*read), text);
}

TEST(KeptManifest, WhatIsNotAWholeListIsNotRead)
{
    const std::string text = manifest_text(sample());
    std::string why;
    ASSERT_TRUE(parse_manifest(text, why)) << why;
    // Every list cut short, at each byte, is refused.
    for (std::size_t size = 0; size < text.size(); ++size) {
        why.clear();
        EXPECT_FALSE(parse_manifest(text.substr(0, size), why)) << size;
        EXPECT_FALSE(why.empty());
    }
    const auto replaced = [&](const std::string& what, const std::string& with) {
        std::string t = text;
        return t.replace(t.find(what), what.size(), with);
    };
    // Each change breaks one rule: process 0, an unknown kind, a RUN_NUM that does not match, a
    // letter in a numeric column, a malformed or control-bearing value, a path that climbs a
    // folder, a changed end line, or a part after the end.
    for (const std::string& bad :
         {replaced("process 4", "process 0"), replaced("=INST", "=XXXX"), replaced("RUN_NUM =-4", "RUN_NUM =-5"),
          replaced("NUM_WAF =12", "NUM_WAF =1x"), replaced("=text", "=te%4"), replaced("=text", "=te\x01xt"),
          replaced("=0004INST.DBF", "=../0004INST.DBF"), replaced("0004INST.DBF =", "../x ="),
          replaced("end 4", "end 3"), text + "part - x - file\n"}) {
        EXPECT_FALSE(parse_manifest(bad, why)) << bad;
    }
}

}  // namespace
