// The V elements of player environments: numbers that read back as the same float,
// names and strings escaped, tables as nameless items; checked by Python's XML reader.
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace Quarrion::ClientCore::Tests
{
namespace
{

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::String;

// FormatNumber's text is parsed back and compared exactly, so an error of one float step fails.
TEST(VariableXML, NumbersReadBackAsTheSameFloat)
{
    // The loop below checks values only, so this pins the spelling: six decimals where they
    // suffice.
    EXPECT_EQ(MessageBuilder::FormatNumber(2.5f), "2.500000");
    // Six decimals would turn 1e-7 into 0.000000 and 0.1234567 into 0.123457. 16777217 is 2^24 +
    // 1, which a float cannot hold, so the literal is already 16777216.
    for (float value : {2.5f, 1e-7f, 0.1234567f, -3.0e12f, 16777217.0f})
    {
        String text = MessageBuilder::FormatNumber(value);
        EXPECT_EQ(static_cast<float>(std::strtod(text.GetBuffer(), nullptr)), value) << text.GetBuffer();
    }
}

TEST(VariableXML, PythonReadsEveryTypeBack)
{
    Buffer out;
    AIVariable number;
    number.SetNumberValue(1e-7f);
    AIVariable text;
    text.SetStringValue(String("a<b&c\"d"));
    AIVariable flag;
    flag.SetBooleanValue(true);
    AIVariable table;
    // The type is set before GetTableValue, whose result is dereferenced unchecked.
    table.SetType(AIVariable::kTypeTable);
    table.GetTableValue()->Add(number);
    table.GetTableValue()->Add(text);
    // Left at its default type, which the script expects as t='0'.
    AIVariable nil;
    String name("n<&\"");
    // The count is the tag's bytes without the terminator. XML allows one root, so VE wraps the
    // five elements.
    out.AddData(4, "<VE>");
    MessageBuilder::AiVariableValueToXML(&out, &name, number);
    MessageBuilder::AiVariableValueToXML(&out, &name, text);
    MessageBuilder::AiVariableValueToXML(&out, &name, flag);
    MessageBuilder::AiVariableValueToXML(&out, &name, table);
    // A null name must leave out the n attribute, not write it empty.
    MessageBuilder::AiVariableValueToXML(&out, nullptr, nil);
    out.AddData(5, "</VE>");

    Quarrion::Tests::TemporaryFolder folder;
    std::string path = (folder.GetPath() / "v.xml").string();
    // The temporary stream closes at the semicolon, so the file is complete before Python opens
    // it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.GetData()), out.GetDataSize());
    // Elements are checked in the order written above. Python parses doubles, so f narrows each to
    // a float before comparing.
    std::string script =
        "import sys, struct, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "f = lambda s: struct.unpack('f', struct.pack('f', float(s)))[0]\n"
        "v = list(r)\n"
        "assert [e.get('t') for e in v] == ['1', '2', '3', '4', '0'], [e.get('t') for e in v]\n"
        "assert all(e.get('n') == 'n<&\"' for e in v[:4]) and v[4].get('n') is None\n"
        "assert f(v[0].text) == struct.unpack('f', struct.pack('f', 1e-7))[0]\n"
        "assert v[1].text == 'a<b&c\"d' and v[2].text == 'true'\n"
        "items = list(v[3])\n"
        "assert [i.get('t') for i in items] == ['1', '2'] and all(i.get('n') is None for i in items)\n"
        "assert items[1].text == 'a<b&c\"d'\n"
        "print('ok')\n";
    std::string scriptPath = (folder.GetPath() / "check.py").string();
    std::ofstream(scriptPath) << script;
    // Standard error joins the pipe, so a failed assert's traceback shows up in the output
    // compared below.
    FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024] = {};
    std::string output;
    while (std::fgets(line, sizeof(line), pipe))
        output += line;
    pclose(pipe);
    EXPECT_EQ(output, "ok\n") << std::string(reinterpret_cast<const char*>(out.GetData()), out.GetDataSize());
}

} // namespace
} // namespace Quarrion::ClientCore::Tests
