/*
 * Checks the values AI variables hold: their saved records, the independence of copies and the
 * clearing of references to objects. SaveRecord and LoadRecord pass a value through a real file,
 * under a new name each time, while U32 and Str build expected bytes by hand, which pins the
 * format apart from the code that writes it. Number, Text and Table make values and can be nested.
 * The kernel runs without a game, so object references resolve to nothing, and some tests depend
 * on that.
 */
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "Support/LogCapture.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Quarrion::EngineCore
{
namespace
{
using Quarrion::Tests::LogCapture;
using Quarrion::Tests::ReadWholeFile;
using Quarrion::Tests::TemporaryFolder;

class AIVariableTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer)); }
    void TearDown() override { Kernel::GetInstance()->Shutdown(); }

    std::string SaveRecord(const AIVariable& value)
    {
        std::string path = oFolder.Join("value" + std::to_string(iCount++));
        File file;
        EXPECT_TRUE(file.OpenForSave(path.c_str(), true, 0));
        EXPECT_TRUE(value.Save(file));
        // The file is closed before it is read back, so that bytes still waiting in a buffer are
        // not missed.
        EXPECT_TRUE(file.Close());
        return ReadWholeFile(path);
    }
    // Opening the file has to succeed, but the result of the load goes back to the caller, because
    // some tests expect it to fail.
    bool LoadRecord(const std::string& bytes, AIVariable& value)
    {
        std::string path = oFolder.WriteFile("record" + std::to_string(iCount++), bytes);
        File file;
        EXPECT_TRUE(file.OpenForLoad(path.c_str(), true, nullptr, false, nullptr, false));
        return value.Load(file);
    }
    // Gives the four bytes lowest first, as the records store them: 1000, or 0x3E8, becomes E8 03
    // 00 00.
    static std::string U32(uint32_t v)
    {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }
    // A text is its length and then its characters with no terminator: "hi" becomes 02 00 00 00
    // and the two letters.
    static std::string Str(const std::string& text) { return U32(uint32_t(text.size())) + text; }

    static AIVariable Number(float v)
    {
        AIVariable value;
        value.SetNumberValue(v);
        return value;
    }
    static AIVariable Text(const char* text)
    {
        AIVariable value;
        value.SetStringValue(String(text));
        return value;
    }
    // The type is set first, since that gives the value the table the items go into. The items are
    // copied, so an object reference passed in here would arrive empty while there is no game.
    static AIVariable Table(std::initializer_list<AIVariable> items)
    {
        AIVariable value;
        value.SetType(AIVariable::kTypeTable);
        for (const AIVariable& item : items)
            value.GetTableValue()->Add(item);
        return value;
    }

    TemporaryFolder oFolder;
    int iCount = 0;
};

TEST_F(AIVariableTest, EveryTypeHasItsRecordAndReadsBack)
{
    AIVariable boolean;
    boolean.SetBooleanValue(true);
    AIVariable object;
    object.SetObjectValue(3, 7);
    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashtable);
    // The entry is there to show that it is not saved: the expected record of a hash table is its
    // type byte alone.
    hash.GetHashTableValue()->Add(String("k"), Number(1));
    AIVariable nil;
    AIVariable xml;
    xml.SetType(AIVariable::kTypeXML);
    ASSERT_TRUE(xml.GetXMLValue()->CreateFromString("<xml><item a=\"1\"/></xml>"));
    String xmlText;
    // The expected XML record is built from the value's own dump, so the test does not depend on
    // how the dump lays out its text.
    xml.GetXMLValue()->DumpToString(xmlText);

    struct Case
    {
        const char* pName;
        AIVariable oValue;
        // A record is a type byte and then its payload. 1.5 is 0x3FC00000, so its record is 01 00
        // 00 C0 3F. A table stores its count and then puts a byte length before each item: the
        // text "a" takes 6 bytes, one for the type, four for the length and one for the letter.
        std::string sRecord;
        AIVariable::Type eReadType;
    } cases[] = {
        {"nil", nil, std::string(1, '\0'), AIVariable::kTypeNil},
        {"number", Number(1.5f), std::string("\x01\x00\x00\xC0\x3F", 5), AIVariable::kTypeNumber},
        {"string", Text("hi"), std::string("\x02", 1) + Str("hi"), AIVariable::kTypeString},
        {"empty string", Text(""), std::string("\x02", 1) + U32(0), AIVariable::kTypeString},
        {"boolean", boolean, std::string("\x03\x01", 2), AIVariable::kTypeBoolean},
        {"object", object, std::string("\x05", 1), AIVariable::kTypeObject},
        {"hashtable", hash, std::string("\x06", 1), AIVariable::kTypeHashtable},
        {"xml", xml, std::string("\x07", 1) + Str(xmlText.GetBuffer()), AIVariable::kTypeXML},
        {"table", Table({Number(2), Text("a")}),
         std::string("\x04", 1) + U32(2) + U32(5) + std::string("\x01\x00\x00\x00\x40", 5) + U32(6) +
             std::string("\x02", 1) + Str("a"),
         AIVariable::kTypeTable},
    };
    for (const Case& c : cases)
    {
        std::string record = SaveRecord(c.oValue);
        EXPECT_EQ(record, c.sRecord) << c.pName;
        AIVariable read;
        // The target starts with another value, so a load that left the old one in place would
        // show.
        read.SetNumberValue(9);
        EXPECT_TRUE(LoadRecord(record, read)) << c.pName;
        EXPECT_EQ(read.GetType(), c.eReadType) << c.pName;
        // Objects and hash tables keep nothing but their type.
        if (c.eReadType == AIVariable::kTypeObject)
            EXPECT_EQ(read.GetObjectID(), 0u);
        else if (c.eReadType == AIVariable::kTypeHashtable)
            EXPECT_EQ(read.GetHashTableValue()->GetCount(), 0u);
        else
            EXPECT_TRUE(read.IsEqual(c.oValue)) << c.pName;
    }
}

TEST_F(AIVariableTest, NestedTablesSurviveTheRoundTrip)
{
    AIVariable inner = Table({Text("deep"), Table({Number(3)})});
    AIVariable outer = Table({Number(1), inner, Text("end")});
    AIVariable read;
    ASSERT_TRUE(LoadRecord(SaveRecord(outer), read));
    ASSERT_EQ(read.GetTableValue()->GetCount(), 3u);
    EXPECT_TRUE(read.IsEqual(outer));
    // Steps to item 1 of the outer table and then to item 1 of that one, which is the innermost
    // table, holding only the number 3.
    const AIVariable& nested = (*(*read.GetTableValue())[1].GetTableValue())[1];
    EXPECT_FLOAT_EQ((*nested.GetTableValue())[0].GetNumberValue(), 3.0f);
}

TEST_F(AIVariableTest, RecordEdgesReadAsTheFormatSays)
{
    AIVariable value;
    // Any byte other than zero reads as true, here 7. The same variable is used for the loads that
    // follow, so each must replace what the last one left.
    EXPECT_TRUE(LoadRecord(std::string("\x03\x07", 2), value));
    EXPECT_TRUE(value.GetBooleanValue());
    EXPECT_TRUE(LoadRecord(std::string("\x02", 1) + U32(0), value));
    EXPECT_EQ(value.GetStringValue().GetSize(), 0u);
    // An XML record with no text is valid and gives a document with one empty "xml" element, not a
    // failure or a document without a root.
    EXPECT_TRUE(LoadRecord(std::string("\x07", 1) + U32(0), value));
    String text;
    value.GetXMLValue()->DumpToString(text);
    EXPECT_NE(std::string(text.GetBuffer()).find("<xml"), std::string::npos);
    EXPECT_EQ(value.GetXMLValue()->GetDocument()->GetChildCount(), 1u);
}

TEST_F(AIVariableTest, BadRecordsFailWithAnErrorAndLeaveNil)
{
    struct Case
    {
        const char* pName;
        // Type 8 is one past the last type with a record. The table claims 1000 items with no
        // bytes behind them, the number has one of its four bytes, and the item claims 40 bytes
        // where one is left.
        std::string sRecord;
    } cases[] = {
        {"unknown type", std::string("\x08", 1)},
        {"table count past its bytes", std::string("\x04", 1) + U32(1000)},
        {"truncated number", std::string("\x01\x00", 2)},
        {"truncated item", std::string("\x04", 1) + U32(1) + U32(40) + std::string("\x01", 1)},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case keeps the error of an earlier case from satisfying this one.
        LogCapture log;
        AIVariable value;
        // A new variable is already nil, so it gets a number first; only then does nil at the end
        // prove that the failed load reset it.
        value.SetNumberValue(4);
        EXPECT_FALSE(LoadRecord(c.sRecord, value)) << c.pName;
        EXPECT_EQ(value.GetType(), AIVariable::kTypeNil) << c.pName;
        EXPECT_FALSE(log.Errors().empty()) << c.pName;
    }
}

TEST_F(AIVariableTest, TablesNestedTooDeepAreRefused)
{
    AIVariable value = Table({});
    // Wraps the empty table kMaxRecordDepth + 2 times, which makes kMaxRecordDepth + 3 tables one
    // inside the other.
    for (uint32_t i = 0; i < AIVariable::kMaxRecordDepth + 2; ++i)
        value = Table({value});
    LogCapture log;
    AIVariable read;
    // Saving this depth must still succeed, as SaveRecord checks; the limit is applied when the
    // record is read.
    EXPECT_FALSE(LoadRecord(SaveRecord(value), read));
    EXPECT_FALSE(log.Errors().empty());
}

TEST_F(AIVariableTest, CopiesAreIndependent)
{
    AIVariable original = Table({Text("a"), Table({Number(1)})});
    AIVariable copy = original;
    (*copy.GetTableValue())[0].SetStringValue(String("changed"));
    (*(*copy.GetTableValue())[1].GetTableValue())[0].SetNumberValue(5);
    EXPECT_STREQ((*original.GetTableValue())[0].GetStringValue().GetBuffer(), "a");
    EXPECT_FLOAT_EQ((*(*original.GetTableValue())[1].GetTableValue())[0].GetNumberValue(), 1.0f);

    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashtable);
    hash.GetHashTableValue()->Add(String("x"), Number(1));
    AIVariable hashCopy = hash;
    hashCopy.GetHashTableValue()->GetAt(0)->SetNumberValue(2);
    EXPECT_FLOAT_EQ(hash.GetHashTableValue()->GetAt(0)->GetNumberValue(), 1.0f);

    AIVariable xml;
    xml.SetType(AIVariable::kTypeXML);
    AIVariable xmlCopy = xml;
    // A new XML value already has one child, so the appended element makes two in the copy, while
    // the original must stay at one.
    xmlCopy.GetXMLValue()->GetDocument()->AppendChild("more", nullptr);
    EXPECT_EQ(xml.GetXMLValue()->GetDocument()->GetChildCount(), 1u);
    EXPECT_EQ(xmlCopy.GetXMLValue()->GetDocument()->GetChildCount(), 2u);

    // Assigning a table of 3 items over one of 10 leaves exactly 3.
    AIVariable big = Table({Number(0), Number(1), Number(2), Number(3), Number(4), Number(5), Number(6), Number(7),
                            Number(8), Number(9)});
    big = Table({Number(1), Number(2), Number(3)});
    EXPECT_EQ(big.GetTableValue()->GetCount(), 3u);

    AIVariable status = Text("s");
    status.SetStatus(2);
    status.SetSpareByte(9);
    AIVariable statusCopy = status;
    // The status and the spare byte belong to the variable beside its value, and a copy has to
    // carry them too.
    EXPECT_EQ(statusCopy.GetStatus(), 2u);
    EXPECT_EQ(statusCopy.GetSpareByte(), 9u);
}

TEST_F(AIVariableTest, AValueTakesACopyOfOneOfItsOwnItems)
{
    // Under the sanitizers, releasing first would read the freed item.
    AIVariable value = Table({Table({Text("inner"), Number(2)}), Number(1)});
    // The right side lives inside the table that this assignment replaces, so it has to be copied
    // before the old table goes. Old and new tables both have two items, so the count alone would
    // not show a wrong result; the text "inner" does.
    value = (*value.GetTableValue())[0];
    ASSERT_EQ(value.GetType(), AIVariable::kTypeTable);
    ASSERT_EQ(value.GetTableValue()->GetCount(), 2u);
    EXPECT_STREQ((*value.GetTableValue())[0].GetStringValue().GetBuffer(), "inner");

    AIVariable nested = Table({Table({Number(4), Number(5), Number(6)})});
    // The same rule holds for a table passed by pointer: the source is the only item of the table
    // being overwritten. Here the count moves from 1 to 3.
    nested.SetTableValue((*nested.GetTableValue())[0].GetTableValue());
    ASSERT_EQ(nested.GetTableValue()->GetCount(), 3u);
    EXPECT_FLOAT_EQ((*nested.GetTableValue())[2].GetNumberValue(), 6.0f);

    AIVariable hash;
    hash.SetType(AIVariable::kTypeHashtable);
    hash.GetHashTableValue()->Add(String("name"), Text("kept"));
    // This time the type changes as well, so the hash table that owns the item disappears as the
    // text is taken from it.
    hash = *hash.GetHashTableValue()->GetAt(0);
    EXPECT_STREQ(hash.GetStringValue().GetBuffer(), "kept");

    // Its own table again changes nothing.
    AIVariable same = Table({Number(1), Number(2)});
    // Source and target are one table, so clearing the target before copying would leave no items.
    same.SetTableValue(same.GetTableValue());
    EXPECT_EQ(same.GetTableValue()->GetCount(), 2u);
}

TEST_F(AIVariableTest, ACopyOfAnXMLValueThatFailedToParseRefusesToDumpToo)
{
    AIVariable bad;
    // Neither element is closed, yet the load succeeds and the value has the XML type. The failure
    // stays recorded in the document, and it is the dump that reports it.
    ASSERT_TRUE(LoadRecord(std::string("\x07", 1) + Str("<a><b>"), bad));
    ASSERT_EQ(bad.GetType(), AIVariable::kTypeXML);
    String dumped("unchanged");
    EXPECT_FALSE(bad.GetXMLValue()->DumpToString(dumped));
    AIVariable copy = bad;
    // The preset text shows that a refused dump leaves its output string alone.
    String copied("unchanged");
    EXPECT_FALSE(copy.GetXMLValue()->DumpToString(copied));
    EXPECT_STREQ(copied.GetBuffer(), "unchanged");
    EXPECT_TRUE(copy.IsEqual(bad));
    EXPECT_EQ(copy.GetXMLValue()->GetDocument()->parseInfo.errorCode,
              bad.GetXMLValue()->GetDocument()->parseInfo.errorCode);
    // A good text parsed into the copy clears its error.
    ASSERT_TRUE(copy.GetXMLValue()->CreateFromString("<a/>"));
    EXPECT_TRUE(copy.GetXMLValue()->DumpToString(copied));
}

TEST_F(AIVariableTest, SetTypeKeepsAValueOfTheSameType)
{
    // Setting the type a value already has must not reset it. A real change of type drops the old
    // value: the number starts at 0, and asking for the string then gives an empty one.
    AIVariable value = Text("kept");
    value.SetType(AIVariable::kTypeString);
    EXPECT_STREQ(value.GetStringValue().GetBuffer(), "kept");
    value.SetType(AIVariable::kTypeNumber);
    EXPECT_FLOAT_EQ(value.GetNumberValue(), 0.0f);
    EXPECT_EQ(value.GetStringValue().GetSize(), 0u);
}

TEST_F(AIVariableTest, ObjectValuesOfVanishedObjectsCopyAsTheEmptyReference)
{
    AIVariable value;
    value.SetObjectValue(4, 12);
    // No current game: nothing resolves.
    EXPECT_EQ(value.GetObjectValue(), nullptr);
    // Copying looks the object up again. As nothing resolves here, the copy keeps the object type
    // but loses the IDs 4 and 12, so a test that needs the IDs must set them on the value in
    // place.
    AIVariable copy = value;
    EXPECT_EQ(copy.GetType(), AIVariable::kTypeObject);
    EXPECT_EQ(copy.GetObjectSceneID(), 0u);
    EXPECT_EQ(copy.GetObjectID(), 0u);
}

TEST_F(AIVariableTest, InvalidationMatchesRuntimeObjectsByIDAndSceneObjectsByScene)
{
    Scene* scene = new Scene();
    scene->SetID(5);
    ObjectFactory* objects = Kernel::GetInstance()->GetObjectFactory();
    Object* sceneObject = objects->CreateObject(0u, 12);
    sceneObject->SetScene(scene);
    Object* runtimeObject = objects->CreateObject(0u, 0x80000003u);

    struct Case
    {
        const char* pName;
        const Object* pObject;
        uint32_t iSceneID;
        uint32_t iObjectID;
        // Whether the reference should be emptied. An object in a scene matches only if both IDs
        // do, so 5 and 12 clear it while 6 and 12 do not. The runtime object matches by its own ID
        // whatever scene the reference names, and a null object clears nothing.
        bool bCleared;
    } cases[] = {
        {"scene object, its scene", sceneObject, 5, 12, true},
        {"scene object, another scene", sceneObject, 6, 12, false},
        {"scene object, another ID", sceneObject, 5, 13, false},
        {"runtime object, no scene", runtimeObject, 0, 0x80000003u, true},
        {"runtime object, any scene", runtimeObject, 9, 0x80000003u, true},
        {"null object", nullptr, 5, 12, false},
    };
    for (const Case& c : cases)
    {
        // Built in place: copying an object value resolves it again (in no game here).
        AIVariable table = Table({Number(1), Table({Number(0)})});
        (*(*table.GetTableValue())[1].GetTableValue())[0].SetObjectValue(c.iSceneID, c.iObjectID);
        // Appends a third item, at index 2, to hold the hash table.
        table.GetTableValue()->AddEmpty(1, true);
        AIVariable& hash = (*table.GetTableValue())[2];
        hash.SetType(AIVariable::kTypeHashtable);
        hash.GetHashTableValue()->AddEmpty(String("o"));
        hash.GetHashTableValue()->GetAt(0)->SetObjectValue(c.iSceneID, c.iObjectID);
        // One reference lies in a table inside the table and the other in a hash table inside it,
        // so the call on the outer value has to descend into both kinds.
        table.InvalidateObjectReferences(c.pObject);
        const AIVariable& nested = (*(*table.GetTableValue())[1].GetTableValue())[0];
        const AIVariable& hashed = *(*table.GetTableValue())[2].GetHashTableValue()->GetAt(0);
        for (const AIVariable* v : {&nested, &hashed})
        {
            // Clearing empties the reference but keeps the type, so the variable still counts as
            // an object.
            EXPECT_EQ(v->GetType(), AIVariable::kTypeObject) << c.pName;
            EXPECT_EQ(v->GetObjectID() == 0, c.bCleared) << c.pName;
        }
    }
    // The object is taken out of its scene before either is released, and the scene goes last.
    sceneObject->SetScene(nullptr);
    sceneObject->Release();
    runtimeObject->Release();
    scene->Release();
}

} // namespace
} // namespace Quarrion::EngineCore
