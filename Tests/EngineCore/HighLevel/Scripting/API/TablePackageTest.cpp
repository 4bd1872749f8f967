// The table and hashtable packages on the values of real AI variables: their edge
// cases, random sequences of every row against Python models of the two containers,
// and the shuffle against a Python reference of the engine's uniform generator.
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "ScriptPackageFixture.h"
#include "Support/TemporaryFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Quarrion::EngineCore::Tests
{
namespace
{
using ::Quarrion::Tests::RunPython;
using ::Quarrion::Tests::TemporaryFolder;
using ::Quarrion::Tests::TrimLineEnd;

// The stored forms of both containers and the formatting of what scripts read back,
// shared by the two Python models below.
const char* const kPythonValueModel = R"PY(
import random, struct, sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def unsigned(x):
    x = float(x)
    return 0 if x < 0 else min(int(x), 4294967295)

# (Lua text, stored element): numbers as 32-bit floats, nil and tables as the empty
# object reference ('o').
VALUES = [('1.5', ('n', 1.5)), ('0.1', ('n', f32(0.1))), ('-3', ('n', -3.0)), ("'a'", ('s', 'a')),
          ("'bb'", ('s', 'bb')), ("''", ('s', '')), ('true', ('b', True)), ('false', ('b', False)),
          ('nil', ('o', None)), ('{ }', ('o', None))]

def show(element):
    kind, value = element
    if kind == 'n':
        return '%.14g' % value
    if kind == 's':
        return 's:' + value
    if kind == 'b':
        return 'true' if value else 'false'
    return 'nil'

def matches(element, probe, text):
    if text == '{ }':
        return False  # a Lua table matches nothing
    kind, value = probe
    if kind == 's':
        return element[0] == 's' and value != '' and element[1] == value
    return element == probe

random.seed(int(sys.argv[1]))
lua = ["local out = '' local function rec ( v ) if type ( v ) == 'string' then v = 's:' .. v end "
       "out = out .. '|' .. tostring ( v ) end"]
expected = []
)PY";

// Builds one random run of 300 steps. Each step writes a Lua call and applies the same operation
// to items, so the list always holds what the engine's table should hold. Index texts are clamped
// by unsigned: '-1' means 0 and '1.9' means 1. With n elements, insertAt accepts an index up to n,
// which appends, while setAt, removeAt, swap and getAt need one below n and otherwise do nothing
// or answer nil. The closing loop reads back the whole table, so a wrong change shows even if no
// random read met it.
const char* const kPythonTableModel = R"PY(
items = []
def index_text():
    n = len(items)
    return random.choice(['-1', '0', '1', '1.9', str(n - 1), str(n), str(n + 1), str(random.randint(0, n + 1))])

for step in range(300):
    op = random.choice(['add', 'add', 'insertAt', 'setAt', 'removeAt', 'removeFirst', 'removeLast', 'reverse',
                        'swap', 'empty', 'contains', 'getAt', 'getFirst', 'getLast', 'getSize', 'isEmpty',
                        'reserve'])
    text, element = random.choice(VALUES)
    i = index_text()
    j = index_text()
    n = len(items)
    if op == 'add':
        lua.append('table.add ( h, %s )' % text); items.append(element)
    elif op == 'insertAt':
        lua.append('table.insertAt ( h, %s, %s )' % (i, text))
        if unsigned(i) <= n: items.insert(unsigned(i), element)
    elif op == 'setAt':
        lua.append('table.setAt ( h, %s, %s )' % (i, text))
        if unsigned(i) < n: items[unsigned(i)] = element
    elif op == 'removeAt':
        lua.append('table.removeAt ( h, %s )' % i)
        if unsigned(i) < n: del items[unsigned(i)]
    elif op == 'removeFirst':
        lua.append('table.removeFirst ( h )'); items[:1] = []
    elif op == 'removeLast':
        lua.append('table.removeLast ( h )'); items[n - 1 if n else 0:] = []
    elif op == 'reverse':
        lua.append('table.reverse ( h )'); items.reverse()
    elif op == 'swap':
        lua.append('table.swap ( h, %s, %s )' % (i, j))
        a, b = unsigned(i), unsigned(j)
        if a < n and b < n: items[a], items[b] = items[b], items[a]
    elif op == 'empty':
        lua.append('table.empty ( h )'); items = []
    elif op == 'contains':
        lua.append('rec ( table.contains ( h, %s ) )' % text)
        expected.append('true' if any(matches(e, element, text) for e in items) else 'false')
    elif op == 'getAt':
        lua.append('rec ( table.getAt ( h, %s ) )' % i)
        expected.append(show(items[unsigned(i)]) if unsigned(i) < n else 'nil')
    elif op == 'getFirst':
        lua.append('rec ( table.getFirst ( h ) )'); expected.append(show(items[0]) if n else 'nil')
    elif op == 'getLast':
        lua.append('rec ( table.getLast ( h ) )'); expected.append(show(items[-1]) if n else 'nil')
    elif op == 'getSize':
        lua.append('rec ( table.getSize ( h ) )'); expected.append(str(n))
    elif op == 'isEmpty':
        lua.append('rec ( table.isEmpty ( h ) )'); expected.append('true' if n == 0 else 'false')
    else:
        lua.append('rec ( table.reserve ( h, %s ) )' % i); expected.append('true')
lua.append('for i = 0, table.getSize ( h ) - 1 do rec ( table.getAt ( h, i ) ) end result = out')
expected += [show(e) for e in items]
print('\n'.join(lua))
print('----')
print(''.join('|' + e for e in expected))
)PY";

// Keeps a Python dict beside the engine's hashtable. add leaves an existing key's value alone, set
// changes only a key already present, and removing an absent key does nothing. Positions follow
// order(): first the key's size with its NUL, then its bytes, so nil (0) comes before '' (1), 'b'
// (2) and 'ab' (3). The number 5 and the text '5' are one key. Both nil and '' read back as 's:',
// which is why the closing loop records each key together with its value.
const char* const kPythonHashTableModel = R"PY(
entries = {}
# Keys: nil is the key of size 0, '' the key of size 1 (its NUL); numbers read as text.
KEYS = [('nil', None), ("''", ''), ("'a'", 'a'), ("'b'", 'b'), ("'ab'", 'ab'), ("'bb'", 'bb'), ("'abc'", 'abc'),
        ('5', '5'), ("'5'", '5'), ('12', '12')]
def order(key):
    return (0, b'') if key is None else (len(key.encode()) + 1, key.encode())
def ordered():
    return sorted(entries, key=order)

for step in range(300):
    op = random.choice(['add', 'add', 'add', 'set', 'remove', 'get', 'getAt', 'getKeyAt', 'contains', 'getSize',
                        'isEmpty', 'empty'])
    text, element = random.choice(VALUES)
    ktext, key = random.choice(KEYS)
    n = len(entries)
    i = random.choice(['-1', '0', '1', '2.5', str(n - 1), str(n), str(random.randint(0, n))])
    if op == 'add':
        lua.append('hashtable.add ( h, %s, %s )' % (ktext, text))
        if key not in entries: entries[key] = element
    elif op == 'set':
        lua.append('hashtable.set ( h, %s, %s )' % (ktext, text))
        if key in entries: entries[key] = element
    elif op == 'remove':
        lua.append('hashtable.remove ( h, %s )' % ktext); entries.pop(key, None)
    elif op == 'get':
        lua.append('rec ( hashtable.get ( h, %s ) )' % ktext)
        expected.append(show(entries[key]) if key in entries else 'nil')
    elif op == 'getAt':
        lua.append('rec ( hashtable.getAt ( h, %s ) )' % i)
        expected.append(show(entries[ordered()[unsigned(i)]]) if unsigned(i) < n else 'nil')
    elif op == 'getKeyAt':
        lua.append('rec ( hashtable.getKeyAt ( h, %s ) )' % i)
        expected.append('s:' + (ordered()[unsigned(i)] or '') if unsigned(i) < n else 'nil')
    elif op == 'contains':
        lua.append('rec ( hashtable.contains ( h, %s ) )' % ktext)
        expected.append('true' if key in entries else 'false')
    elif op == 'getSize':
        lua.append('rec ( hashtable.getSize ( h ) )'); expected.append(str(n))
    elif op == 'isEmpty':
        lua.append('rec ( hashtable.isEmpty ( h ) )'); expected.append('true' if n == 0 else 'false')
    else:
        lua.append('hashtable.empty ( h )'); entries = {}
lua.append('for i = 0, hashtable.getSize ( h ) - 1 do rec ( hashtable.getKeyAt ( h, i ) ) '
           'rec ( hashtable.getAt ( h, i ) ) end result = out')
for key in ordered():
    expected += ['s:' + (key or ''), show(entries[key])]
print('\n'.join(lua))
print('----')
print(''.join('|' + e for e in expected))
)PY";

// The uniform generator (Park and Miller's minimal standard step by Schrage's method,
// drawn as a 32-bit float times 2^-31) and the shuffle's pass of random exchanges.
const char* const kPythonShuffle = R"PY(
import struct, sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def step(s):
    s = 16807 * (s % 127773) - 2836 * (s // 127773)
    return s if s > 0 else s + 2147483647

state = int(sys.argv[1])
n = int(sys.argv[2])
items = list(range(n))
r = f32(f32(n) - f32(0.000001))
for i in range(n):
    state = step(state)
    u = f32(f32(state) * 2.0 ** -31)
    j = f32(u * r)
    j = min(int(j) if j > 0 else 0, n - 1)
    if j != i:
        items[i], items[j] = items[j], items[i]
print(' '.join(str(x) for x in items))
)PY";

// Gives each test one AI variable holding a table and one holding a hashtable. Scripts change them
// through the global handle h while the test looks at the same containers from C++. RunOnTable and
// RunOnMap both bind h, so a chunk must use the package that matches the method running it.
class TablePackage : public ScriptPackageFixture
{
protected:
    void SetUp() override
    {
        ScriptPackageFixture::SetUp();
        oTable.SetType(AIVariable::kTypeTable);
        oMap.SetType(AIVariable::kTypeHashtable);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use
        // GetTableValue() and GetHashTableValue() without checking them again.
        ASSERT_NE(oTable.GetTableValue(), nullptr);
        ASSERT_NE(oMap.GetHashTableValue(), nullptr);
        // A light userdata that stands for no record. As a container it gets neutral answers, such
        // as true from isEmpty and nil from getSize. As a value, the two add functions store it as
        // nil, while table.setAt and hashtable.set leave the old value in place.
        lua_pushlightuserdata(pStack->GetLuaState(), reinterpret_cast<void*>(uintptr_t(4242)));
        lua_setglobal(pStack->GetLuaState(), "noRecord");
    }
    // The variables are members, so their destructors run only after TearDown has finished.
    // Turning them to nil here ends their use as containers before the base class takes its own
    // state down.
    void TearDown() override
    {
        oTable.SetType(AIVariable::kTypeNil);
        oMap.SetType(AIVariable::kTypeNil);
        ScriptPackageFixture::TearDown();
    }

    // Handles are valid until the stack is next reset: each chunk makes its own.
    std::string RunOnTable(const std::string& chunk)
    {
        SetHandle("h", AIStack::kHandleKindTable, oTable.GetTableValue());
        return Run(chunk);
    }
    std::string RunOnMap(const std::string& chunk)
    {
        // The handle kind must agree with the pointer passed beside it, since the pointer goes in
        // under that kind alone. This is the only difference from RunOnTable.
        SetHandle("h", AIStack::kHandleKindHashTable, oMap.GetHashTableValue());
        return Run(chunk);
    }

    // Runs the model's random sequence for seed through Lua; expects its own record.
    void ExpectModel(const char* model, bool map, int seed)
    {
        TemporaryFolder folder;
        // The value model must come first in the joined script: it seeds the random module from
        // the first argument and defines VALUES, show, matches, lua and expected, which both
        // container models use.
        auto output = RunPython(folder, std::string(kPythonValueModel) + model, {std::to_string(seed)});
        ASSERT_TRUE(output.has_value());
        // The script prints the Lua chunk, a line of four dashes and then the expected record. The
        // separator with its two line breaks is 6 characters long, hence the cut + 6 below. The
        // line end added by the last print is trimmed, because the Lua side builds its record
        // without one.
        size_t cut = output->find("\n----\n");
        ASSERT_NE(cut, std::string::npos);
        std::string chunk = output->substr(0, cut);
        std::string expected = TrimLineEnd(output->substr(cut + 6));
        // Both sides write '|' before every value, so the whole run is compared as a single
        // string. The seed in the message is enough to repeat a failing sequence.
        EXPECT_EQ(map ? RunOnMap(chunk) : RunOnTable(chunk), expected) << "seed " << seed;
    }

    AIVariable oTable;
    AIVariable oMap;
};

// Pins the answers at the borders. Index -1 reads element 0 and 1.9 reads element 1. Inserting at
// the count appends, but one past it does nothing: with one element, insertAt at 2 leaves the size
// at 1. A swap with one bad index changes nothing. contains compares type as well as value, so 1
// does not match true, and an empty string is stored and read back but never found.
TEST_F(TablePackage, EdgeCasesOfTheRows)
{
    // A chunk leaves its answer in result, which is compared as text, so nil arrives as "nil".
    // Cases joining several answers wrap nils and booleans in tostring, because Lua's .. raises an
    // error on them.
    struct Case
    {
        const char* sChunk;
        const char* sResult;
    } cases[] = {
        {"table.add ( h, 10 ) table.add ( h, 11 ) result = table.getAt ( h, -1 )", "10"},
        {"table.add ( h, 10 ) table.add ( h, 11 ) result = table.getAt ( h, 1.9 )", "11"},
        {"table.add ( h, 10 ) table.insertAt ( h, 1, 12 ) result = table.getLast ( h )", "12"},
        {"table.add ( h, 10 ) table.insertAt ( h, 2, 12 ) result = table.getSize ( h )", "1"},
        {"table.add ( h, nil ) result = tostring ( table.getAt ( h, 0 ) ) .. tostring ( table.contains ( h, nil ) )",
         "niltrue"},
        {"table.add ( h, 1 ) result = table.contains ( h, nil )", "false"},
        {"table.add ( h, 1 ) table.setAt ( h, 0, 0.1 ) result = table.contains ( h, 0.1 )", "true"},
        {"table.add ( h, '' ) result = tostring ( table.getAt ( h, 0 ) == '' ) .. tostring ( table.contains ( h, '' ) )",
         "truefalse"},
        {"table.add ( h, 'x' ) result = table.contains ( h, 'x' )", "true"},
        {"table.add ( h, 'xy' ) result = table.contains ( h, 'x' )", "false"},
        {"table.add ( h, true ) result = tostring ( table.contains ( h, true ) ) .. tostring ( table.contains ( h, 1 ) )",
         "truefalse"},
        {"table.add ( h, 1 ) table.add ( h, 2 ) table.swap ( h, 1, 1 ) table.swap ( h, 0, 2 ) "
         "result = table.getFirst ( h )",
         "1"},
        {"table.add ( h, 1 ) table.reverse ( h ) result = table.getFirst ( h )", "1"},
        {"table.reverse ( h ) result = table.getFirst ( h )", "nil"},
        {"table.add ( h, 1 ) table.setAt ( h, 0, noRecord ) result = table.getAt ( h, 0 )", "1"},
        {"table.add ( h, noRecord ) result = tostring ( table.getAt ( h, 0 ) ) .. table.getSize ( h )", "nil1"},
        {"table.add ( h, 1 ) table.add ( h, 'two' ) table.removeFirst ( h ) result = table.getAt ( h, 0 )", "two"},
        {"table.add ( h, 1 ) table.empty ( h ) result = tostring ( table.isEmpty ( h ) ) .. table.getSize ( h )",
         "true0"},
        // The handle of the unknown: neutral answers.
        {"result = tostring ( table.isEmpty ( noRecord ) ) .. tostring ( table.getSize ( noRecord ) ) .. "
         "tostring ( table.contains ( noRecord, nil ) ) .. tostring ( table.reserve ( noRecord, 1 ) )",
         "truenilfalsefalse"},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(RunOnTable(test.sChunk), test.sResult) << test.sChunk;
        // Each case counts on an empty table. Left-over elements would shift the indices and sizes
        // that the next case expects.
        oTable.GetTableValue()->RemoveAll(false);
    }
}

// The argument of reserve is the number of further elements, not a total: the needed count is the
// present size plus the argument. Storage grows to exactly that count and never shrinks here. The
// steps build on each other, so their order matters.
TEST_F(TablePackage, ReserveMakesTheCapacityExactlyTheNeededCount)
{
    AIVariable::Table* items = oTable.GetTableValue();
    EXPECT_EQ(RunOnTable("table.add ( h, 1 ) table.add ( h, 2 ) table.add ( h, 3 ) result = 1"), "1");
    // Three adds leave room for four, so growth through add is not exact. The checks below start
    // from this number, hence the fatal assertion.
    ASSERT_EQ(items->GetCapacity(), 4u);
    EXPECT_EQ(RunOnTable("result = table.reserve ( h, 0 )"), "true");
    EXPECT_EQ(items->GetCapacity(), 4u);
    EXPECT_EQ(RunOnTable("result = table.reserve ( h, 5 )"), "true");
    // Three elements held and five asked for need 3 + 5 = 8.
    EXPECT_EQ(items->GetCapacity(), 8u);
    EXPECT_EQ(RunOnTable("result = table.reserve ( h, 2 )"), "true");
    // 3 + 2 = 5 already fits in 8, so the call succeeds and the storage stays as it is.
    EXPECT_EQ(items->GetCapacity(), 8u);
    // Past 4294967295 elements in all the storage cannot exist.
    EXPECT_EQ(RunOnTable("result = table.reserve ( h, 4294967295 )"), "false");
    // A refused reserve leaves the storage alone. In 32 bits, 3 + 4294967295 would wrap to 2 and
    // seem to fit, so this case also catches a sum that is allowed to overflow.
    EXPECT_EQ(items->GetCapacity(), 8u);
    // The last element has outlived both the growth from 4 to 8 and the refused request.
    EXPECT_EQ(RunOnTable("result = table.getLast ( h )"), "3");
}

// An element refers to an object by its ID, not by holding the object. When the object is gone the
// element stays in the table but reads as nil, and a search for nil finds it.
TEST_F(TablePackage, AnObjectReferenceReadsNilOnceItsObjectIsDestroyed)
{
    Object* object = NewObject();
    ASSERT_NE(object, nullptr);
    SetHandle("o", AIStack::kHandleKindObject, object);
    EXPECT_EQ(RunOnTable("table.add ( h, o ) result = table.getAt ( h, 0 ) ~= nil and table.contains ( h, o )"),
              "true");
    EXPECT_EQ(oTable.GetTableValue()->GetItems()[0].GetObjectID(), object->GetID());
    // From here on the object pointer is dangling and must not be used. The next chunk therefore
    // looks only at the table and leaves the handle o alone.
    pGame->DestroyAllRuntimeObjects();
    EXPECT_EQ(RunOnTable("result = tostring ( table.getAt ( h, 0 ) ) .. tostring ( table.contains ( h, nil ) )"),
              "niltrue");
}

// The seeds are fixed, so every run of the test replays the same three sequences.
TEST_F(TablePackage, RandomSequencesMatchAPythonList)
{
    for (int seed : {1, 2, 3})
    {
        ExpectModel(kPythonTableModel, false, seed);
        // The model starts each seed with an empty list, so the engine's table must be empty as
        // well.
        oTable.GetTableValue()->RemoveAll(false);
    }
}

// Python works out the arrangement from seed and count alone, and the engine must reach the same
// one. That needs the same number of draws, one per position even when an element would change
// places with itself, and the same rounding to 32-bit floats at each step. The partner is drawn
// from the whole table, not only from the positions still ahead.
TEST_F(TablePackage, ShuffleFollowsTheGeneratorsDrawsExactly)
{
    // Seed 739806647 steps to 2147483646, which as a 32-bit float rounds to 2147483648, and times
    // 2^-31 that is exactly 1. For a count of 40 the range 40 - 0.000001 also rounds to 40, so the
    // first position drawn would be 40. It is held at 39, the last valid index.
    struct Case
    {
        int iSeed;
        int iCount;
    } cases[] = {{1, 10}, {12345, 10}, {1, 40}, {12345, 40},
                 // Its first draw is exactly 1: the position is kept below the count.
                 {739806647, 40}};
    for (const Case& test : cases)
    {
        TemporaryFolder folder;
        auto expected = RunPython(folder, kPythonShuffle, {std::to_string(test.iSeed), std::to_string(test.iCount)});
        ASSERT_TRUE(expected.has_value());
        // The seed is set right before the table is filled and shuffled. Anything that drew a
        // random number in between would shift all the draws, since the reference takes its first
        // step straight from the seed.
        std::string chunk = "math.resetRandomSeed ( " + std::to_string(test.iSeed) + " ) for i = 0, " +
                            std::to_string(test.iCount - 1) +
                            " do table.add ( h, i ) end table.shuffle ( h ) local out = '' "
                            "for i = 0, table.getSize ( h ) - 1 do out = out .. ' ' .. table.getAt ( h, i ) end "
                            "result = out";
        // The chunk puts a space before every element, while Python joins them without a leading
        // one, so one is added here.
        EXPECT_EQ(RunOnTable(chunk), " " + TrimLineEnd(*expected)) << test.iSeed << " " << test.iCount;
        oTable.GetTableValue()->RemoveAll(false);
    }
}

// The fifty texts all differ, so an exchange that overwrote one element with another would show up
// as a duplicate.
TEST_F(TablePackage, ShuffleMovesStringsWithoutCopyingThem)
{
    AIVariable::Table* items = oTable.GetTableValue();
    EXPECT_EQ(RunOnTable("for i = 1, 50 do table.add ( h, 'item' .. i ) end table.shuffle ( h ) "
                         "table.reverse ( h ) table.swap ( h, 0, 49 ) result = table.getSize ( h )"),
              "50");
    // Every text is still there once, and each element owns its own buffer.
    std::vector<std::string> texts;
    for (const AIVariable& item : *items)
        texts.push_back(item.GetStringValue().GetBuffer());
    // std::unique only finds equal neighbours, so the texts are sorted first. It returns the end
    // when there was nothing to drop.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
    EXPECT_EQ(texts.size(), 50u);
}

using HashTablePackage = TablePackage;

// The suite name is an alias, so the fixture is the same and only the name in the test listing
// differs. The cases fix that entries stand by key size and then by bytes: 'bb', 'a' and 'ab' come
// back as a, ab, bb, joined to "aabbb". In "221" the size is 2, then the nil key's value 2 comes
// before the empty string's value 1, although nil was added second.
TEST_F(HashTablePackage, EdgeCasesOfTheRows)
{
    struct Case
    {
        const char* sChunk;
        const char* sResult;
    } cases[] = {
        {"hashtable.add ( h, 'bb', 1 ) hashtable.add ( h, 'a', 2 ) hashtable.add ( h, 'ab', 3 ) "
         "result = hashtable.getKeyAt ( h, 0 ) .. hashtable.getKeyAt ( h, 1 ) .. hashtable.getKeyAt ( h, 2 )",
         "aabbb"},
        {"hashtable.add ( h, 'k', 1 ) hashtable.add ( h, 'k', 2 ) result = hashtable.get ( h, 'k' )", "1"},
        {"hashtable.set ( h, 'k', 1 ) result = hashtable.getSize ( h )", "0"},
        {"hashtable.add ( h, 'k', 1 ) hashtable.set ( h, 'k', 'x' ) result = hashtable.get ( h, 'k' )", "x"},
        {"hashtable.add ( h, '5', 'five' ) result = hashtable.get ( h, 5 )", "five"},
        {"hashtable.add ( h, nil, 1 ) result = tostring ( hashtable.get ( h, '' ) ) .. hashtable.get ( h, nil )",
         "nil1"},
        {"hashtable.add ( h, '', 1 ) result = tostring ( hashtable.get ( h, nil ) ) .. hashtable.get ( h, '' )",
         "nil1"},
        {"hashtable.add ( h, '', 1 ) hashtable.add ( h, nil, 2 ) "
         "result = hashtable.getSize ( h ) .. hashtable.getAt ( h, 0 ) .. hashtable.getAt ( h, 1 )",
         "221"},
        {"hashtable.add ( h, 'a', 1 ) result = tostring ( hashtable.getKeyAt ( h, 1 ) ) .. "
         "tostring ( hashtable.getAt ( h, 1 ) ) .. hashtable.getKeyAt ( h, -1 ) .. hashtable.getAt ( h, -1 )",
         "nilnila1"},
        {"hashtable.add ( h, 'a', 1 ) hashtable.remove ( h, 'b' ) hashtable.remove ( h, 'a' ) "
         "result = tostring ( hashtable.isEmpty ( h ) ) .. tostring ( hashtable.contains ( h, 'a' ) )",
         "truefalse"},
        {"hashtable.add ( h, 'a', noRecord ) hashtable.add ( h, 'b', 2 ) hashtable.set ( h, 'b', noRecord ) "
         "result = tostring ( hashtable.get ( h, 'a' ) ) .. hashtable.get ( h, 'b' )",
         "nil2"},
        {"hashtable.add ( h, 'a', 1 ) hashtable.empty ( h ) result = hashtable.getSize ( h )", "0"},
        {"result = tostring ( hashtable.isEmpty ( noRecord ) ) .. tostring ( hashtable.getSize ( noRecord ) ) .. "
         "tostring ( hashtable.contains ( noRecord, 'a' ) ) .. tostring ( hashtable.get ( noRecord, 'a' ) )",
         "truenilfalsenil"},
    };
    for (const Case& test : cases)
    {
        EXPECT_EQ(RunOnMap(test.sChunk), test.sResult) << test.sChunk;
        // add never replaces a value, so a key left over from one case would make the next case's
        // add of it do nothing.
        oMap.GetHashTableValue()->RemoveAll(false);
    }
}

// A nil key has size 0 and an empty string size 1, so they are two entries. The nil key stands
// first although it was added last, because entries are ordered by size.
TEST_F(HashTablePackage, AnEmptyStringKeyIsStoredAsOnlyItsNul)
{
    EXPECT_EQ(RunOnMap("hashtable.add ( h, '', 1 ) hashtable.add ( h, nil, 2 ) result = 1"), "1");
    AIVariable::HashTable* map = oMap.GetHashTableValue();
    // Fatal, because the lines below dereference the keys at positions 0 and 1.
    ASSERT_EQ(map->GetCount(), 2u);
    EXPECT_EQ(map->GetKeyAt(0)->GetSize(), 0u);
    EXPECT_EQ(map->GetKeyAt(1)->GetSize(), 1u);
}

TEST_F(HashTablePackage, RandomSequencesMatchAPythonDictionary)
{
    for (int seed : {1, 2, 3})
    {
        ExpectModel(kPythonHashTableModel, true, seed);
        // The Python dictionary begins empty for every seed, and the map has to match it.
        oMap.GetHashTableValue()->RemoveAll(false);
    }
}

} // namespace
} // namespace Quarrion::EngineCore::Tests
