// Script objects: attributes and deleted entries, assignment along the chain, for-in, lazy native
// methods, getter/setter pairs, conversion to objects and to primitives, array index names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/js_string.h"
#include "script/js_activation.h"
#include "script/js_function.h"
#include "script/tests/engine_support.h"
#include "script/tests/value_notation.h"

namespace {

// Each TEST_P runs twice, the second time with a garbage collection at every allocation, so that
// an object the engine holds without rooting it is lost at once. The switch belongs to no single
// engine, hence the reset after each test; the plain TEST cases run without it.
class ObjectTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { Js_SetDebugCollectEveryAlloc(GetParam()); }
  void TearDown() override { Js_SetDebugCollectEveryAlloc(0); }
};
INSTANTIATE_TEST_SUITE_P(CollectEveryAlloc, ObjectTest, ::testing::Values(0, 1));

// The names a for-in over the object lists, in order.
std::string Enumerate(TestEngine& e, JsObjectHandle object) {
  std::string names;
  // The iterator's first word starts as the object itself; Js_EnumerateNext keeps its place in the
  // three words between calls and answers 0 for as long as it hands out a name.
  intptr_t iterator[3] = {object, 0, 0};
  Atom name;
  while (Js_EnumerateNext(e.context, object, iterator, &name) == 0) {
    if (!names.empty()) names += ",";
    names.append(Atom_Text(name), (size_t)Atom_Length(name));
    Atom_Release(name);
  }
  return names;
}

uint32_t OwnAttributes(TestEngine& e, JsObjectHandle object, const char* name) {
  // All bits set means no entry. It must differ from 0, the attributes of an ordinary live
  // property.
  uint32_t attributes = 0xFFFFFFFFu;
  ArenaHandle h = Js_FindPropertyEntry(&e.runtime, object, e.Name(name));
  if (h) attributes = Js_ResolveEntry(&e.runtime, h)->attributes;
  return attributes;
}

TEST_P(ObjectTest, DeleteThenPutRevivesInPlaceWithTheNewAttributes) {
  TestEngine e;
  JsObjectHandle o = e.NewObject();
  ASSERT_EQ(e.PutInt(o, "a", 1), 1);
  ASSERT_EQ(e.PutInt(o, "b", 2, JS_ATTR_READONLY), 1);
  ASSERT_EQ(e.PutInt(o, "c", 3), 1);
  EXPECT_EQ(Js_DeleteProperty(e.context, o, e.Name("b")), 1);
  EXPECT_EQ(e.Get(o, "b"), "absent");
  // A deleted property keeps its entry with only this mark, which is what lets a later put revive
  // it in place.
  EXPECT_EQ(OwnAttributes(e, o, "b"), JS_ATTR_DELETED);
  EXPECT_EQ(Enumerate(e, o), "a,c");
  ASSERT_EQ(e.PutInt(o, "b", 20, JS_ATTR_DONTENUM), 1);
  EXPECT_EQ(OwnAttributes(e, o, "b"), JS_ATTR_DONTENUM);
  EXPECT_EQ(e.Get(o, "b"), "i20");
  // A put over a live entry keeps its attributes.
  ASSERT_EQ(e.PutInt(o, "a", 10, JS_ATTR_PERMANENT), 1);
  // Only a put that creates or revives an entry sets attributes; PERMANENT is ignored here, so the
  // entry would remain deletable.
  EXPECT_EQ(OwnAttributes(e, o, "a"), 0u);
  // The revived entry kept its place in the list.
  ASSERT_EQ(Js_DeleteProperty(e.context, o, e.Name("b")), 1);
  // Revived with attributes 0, b is listed again between a and c; a newly added entry would follow
  // c.
  ASSERT_EQ(e.PutInt(o, "b", 21), 1);
  EXPECT_EQ(Enumerate(e, o), "a,b,c");
  // Permanent entries refuse deletion; absent and deleted names answer 1.
  ASSERT_EQ(e.PutInt(o, "p", 5, JS_ATTR_PERMANENT), 1);
  EXPECT_EQ(Js_DeleteProperty(e.context, o, e.Name("p")), 0);
  EXPECT_EQ(e.Get(o, "p"), "i5");
  EXPECT_EQ(Js_DeleteProperty(e.context, o, e.Name("nothing")), 1);
  EXPECT_EQ(Js_DeleteIndexProperty(e.context, o, 4), 1);
  Js_AddObjectRef(&e.runtime, o, -1);
}

TEST_P(ObjectTest, AssignmentFollowsTheAttributesFoundAlongTheChain) {
  TestEngine e;
  JsObjectHandle proto = e.NewObject(), o = e.NewObject();
  Js_SetObjectProto(&e.runtime, o, proto);
  ASSERT_EQ(e.PutInt(proto, "x", 1, JS_ATTR_READONLY), 1);
  JsValue v;
  Js_SetInt(&v, 9);
  // A read-only property on the prototype blocks the assignment without error.
  EXPECT_EQ(Js_AssignProperty(e.context, o, e.Name("x"), &v), 1);
  // The prototype's 1 still shows and the call answered 1 all the same, so a caller cannot learn
  // from the result whether anything was stored.
  EXPECT_EQ(e.Get(o, "x"), "i1");
  EXPECT_EQ(Js_FindPropertyEntry(&e.runtime, o, e.Name("x")), 0u);
  // An own deleted entry answers attributes 0, so the prototype no longer blocks.
  ASSERT_EQ(e.PutInt(o, "x", 2), 1);
  ASSERT_EQ(Js_DeleteProperty(e.context, o, e.Name("x")), 1);
  intptr_t attributes[2] = {-1, -1};
  EXPECT_EQ(Js_LookupAttributes(e.context, o, e.Name("x"), attributes), 0);
  EXPECT_EQ(attributes[0], 0);
  EXPECT_EQ(Js_AssignProperty(e.context, o, e.Name("x"), &v), 1);
  EXPECT_EQ(e.Get(o, "x"), "i9");
  EXPECT_EQ(e.Get(proto, "x"), "i1");
  // Named and indexed forms.
  EXPECT_EQ(Js_AssignNamedProperty(e.context, o, "n", &v), 1);
  EXPECT_EQ(Js_AssignIndexString(e.context, o, 3, "three", 5), 1);
  EXPECT_EQ(e.Get(o, "n"), "i9");
  EXPECT_EQ(e.Get(o, "3"), "s:three");
  EXPECT_EQ(Js_HasProperty(e.context, o, e.Name("x")), 1);
  EXPECT_EQ(Js_HasOwnProperty(e.context, proto, e.Name("n")), 0);
  for (JsObjectHandle h : {proto, o}) Js_AddObjectRef(&e.runtime, h, -1);
}

TEST_P(ObjectTest, ForInListsShadowedNamesOnceAndDontEnumOnlyUnderCompatibility) {
  for (uint32_t flags : {0u, (uint32_t)JS_COMPATIBILITY}) {
    TestEngine e(flags);
    JsObjectHandle proto = e.NewObject(), o = e.NewObject();
    Js_SetObjectProto(&e.runtime, o, proto);
    ASSERT_EQ(e.PutInt(proto, "shared", 1), 1);
    ASSERT_EQ(e.PutInt(proto, "inherited", 2), 1);
    ASSERT_EQ(e.PutInt(o, "own", 3), 1);
    ASSERT_EQ(e.PutInt(o, "shared", 4), 1);
    ASSERT_EQ(e.PutInt(o, "hidden", 5, JS_ATTR_DONTENUM), 1);
    // Own names come first. shared appears where the object lists it and is passed over on the
    // prototype; hidden, marked DONTENUM, joins only when the compatibility flag is set.
    EXPECT_EQ(Enumerate(e, o), flags ? "own,shared,hidden,inherited" : "own,shared,inherited") << flags;
    for (JsObjectHandle h : {proto, o}) Js_AddObjectRef(&e.runtime, h, -1);
  }
}

// Stands in as the body of each native function here; the tests look at how functions are defined
// and created, not at what they do.
int32_t NoBody(JsContext*, JsObjectHandle, JsObjectHandle, JsValueStack*) { return 0; }
// A row couples the routine that turns it into a function object with the specification: name,
// name length, attributes. The length is given by hand and has to match the text.
const JsNativeMethod PLAIN = {Js_MaterialiseMethod, {"plain", 5, JS_ATTR_DONTENUM, "plain", NoBody, 0, 0}};
const JsNativeMethod NO_INT = {Js_MaterialiseMethod, {"noInt", 5, JS_ATTR_INT_OMIT, "noInt", NoBody, 0, 0}};
const JsNativeMethod LEGACY = {Js_MaterialiseMethod, {"legacy", 6, JS_ATTR_LEGACY, "legacy", NoBody, 0, 0}};
JsObjectHandle MakePrototype(JsContext* context, JsObjectHandle holder, int32_t level, const void*) {
  return Js_NewObjectLike(context, holder, level);
}
// Counts initialiser calls across tests, so a test that checks it must set it to 0 first.
int32_t g_initCalls = 0;
int32_t CountInit(JsContext*, JsObjectHandle, JsObjectHandle) { return ++g_initCalls; }
// The method row comes first, followed by the initialiser and the prototype maker; the test enters
// it through &CTOR.row, in the same kind of list as plain methods.
const JsCtorRow CTOR = {{Js_MaterialiseCtorRow, {"Thing", 5, JS_ATTR_DONTENUM, "Thing", NoBody, 1, 0}},
                        CountInit,
                        MakePrototype};
const JsLazyRecord LAZY = {Js_MaterialiseLazyObject, MakePrototype};

TEST_P(ObjectTest, NativeRowsMaterialiseOnceAndFollowTheEnvironmentProfile) {
  struct Case {
    uint32_t flags;
    const char* defined;
  } cases[] = {{0, "plain,noInt,legacy"}, {JS_INTEGER_ONLY, "plain,legacy"}, {JS_NO_LEGACY, "plain,noInt"}};
  const JsNativeMethod* const rows[] = {&PLAIN, &NO_INT, &LEGACY};
  for (const Case& c : cases) {
    // Compatibility is added so that for-in lists plain too, which is marked DONTENUM; without it,
    // a row left out by the profile could not be told from a hidden one.
    TestEngine e(c.flags | JS_COMPATIBILITY);
    JsObjectHandle o = e.NewObject();
    ASSERT_EQ(Js_DefineMethods(e.context, o, e.holder, rows, 3), 1);
    EXPECT_EQ(Enumerate(e, o), c.defined) << c.flags;
    JsValue first, second;
    // The first read replaces the delayed entry with a function object. The second must find that
    // same object, since scripts may compare it or hang properties on it.
    ASSERT_EQ(Js_LookupProperty(e.context, o, e.Name("plain"), 0, &first), 1);
    ASSERT_EQ(Js_LookupProperty(e.context, o, e.Name("plain"), 0, &second), 1);
    ASSERT_EQ(first.tag, JS_TAG_OBJECT);
    EXPECT_EQ(first.w2, second.w2) << "one function object on two reads";
    EXPECT_EQ(Js_GetObjectClass(&e.runtime, first.w2), &Js_NativeFunctionClass);
    EXPECT_EQ(OwnAttributes(e, o, "plain"), (uint32_t)JS_ATTR_DONTENUM) << "the entry keeps the row's attributes";
    Js_AddObjectRef(&e.runtime, o, -1);
  }
}

// Entries name their rows by number: a row keeps its number, and a definition whose row finds the
// list full fails and says so, while rows entered before still define.
TEST(DelayRows, RowsKeepTheirNumberAndAFullListFailsTheDefinition) {
  TestEngine e;
  JsObjectHandle o = e.NewObject();
  // The failed definition below raises an error; state and flag are put back afterwards so that
  // the context can be used again.
  const auto state = e.context->state;
  const int32_t plain = Js_EnterDelayRow(&PLAIN);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(Js_EnterDelayRow(&PLAIN), plain);
  EXPECT_EQ(g_jsDelayRows.rows[plain], &PLAIN);
  // Pretends that the list has no room left. The -1 further down lifts this, which matters since
  // the row list is a global that outlives this engine.
  Js_SetDebugDelayRowRoom(0);
  EXPECT_EQ(Js_EnterDelayRow(&LEGACY), -1);
  EXPECT_EQ(Js_DefineMethodRow(e.context, o, e.holder, &LEGACY), 0);
  EXPECT_TRUE(e.context->flags & JS_CTX_ERROR);
  EXPECT_EQ(Enumerate(e, o), "");
  e.context->flags &= ~JS_CTX_ERROR;
  e.context->state = state;
  // PLAIN needs no new place, as it was entered before the list filled up, so this works while the
  // limit is still on.
  EXPECT_EQ(Js_DefineMethodRow(e.context, o, e.holder, &PLAIN), 1);
  Js_SetDebugDelayRowRoom(-1);
  EXPECT_EQ(e.Get(o, "plain"), "object");
  Js_AddObjectRef(&e.runtime, o, -1);
}

TEST_P(ObjectTest, ConstructorRowsGetAPrototypeAndUnderCompatibilityAVersion) {
  for (uint32_t flags : {0u, (uint32_t)JS_COMPATIBILITY}) {
    TestEngine e(flags);
    g_initCalls = 0;
    const JsNativeMethod* const rows[] = {&CTOR.row};
    ASSERT_EQ(Js_DefineMethods(e.context, e.global, e.holder, rows, 1), 1);
    JsValue ctor;
    ASSERT_EQ(Js_LookupProperty(e.context, e.global, e.Name("Thing"), 0, &ctor), 1);
    ASSERT_EQ(ctor.tag, JS_TAG_OBJECT);
    EXPECT_EQ(g_initCalls, 1);
    EXPECT_EQ(e.Get(ctor.w2, "prototype"), "object");
    EXPECT_EQ(e.Get(ctor.w2, "version"), flags ? "s:1.1.1.1" : "absent");
    if (flags) {
      EXPECT_EQ(OwnAttributes(e, ctor.w2, "version"), (uint32_t)JS_ATTR_READONLY);
    }
  }
}

const JsLazyRecord PROTO_RECORD = {Js_MaterialisePrototype, MakePrototype};

TEST_P(ObjectTest, LazyObjectsAndFunctionPrototypes) {
  TestEngine e;
  JsObjectHandle f = e.NewObject(JS_LEVEL_SCRIPT, &Js_ScriptFunctionClass);
  // A delayed value carries what is needed to build the object later: the runtime, the holder and
  // the address of the record, whose first member is the building routine.
  JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)&e.runtime, e.holder, (intptr_t)&PROTO_RECORD};
  ASSERT_EQ(Js_DefaultPutProperty(e.context, f, e.runtime.atoms.prototype, &delay, JS_ATTR_PERMANENT), 1);
  JsValue p;
  // This read builds the prototype and links it back to f through a DONTENUM constructor property.
  ASSERT_EQ(Js_LookupProperty(e.context, f, e.runtime.atoms.prototype, 0, &p), 1);
  ASSERT_EQ(p.tag, JS_TAG_OBJECT);
  JsValue back;
  ASSERT_EQ(Js_LookupProperty(e.context, p.w2, e.runtime.atoms.constructor, 0, &back), 1);
  EXPECT_EQ(back.w2, f);
  EXPECT_EQ(OwnAttributes(e, p.w2, "constructor"), (uint32_t)JS_ATTR_DONTENUM);
  JsValue lazy = {JS_TAG_DELAY_OBJECT, (intptr_t)&e.runtime, e.holder, (intptr_t)&LAZY};
  ASSERT_EQ(Js_DefaultPutProperty(e.context, f, e.Name("made"), &lazy, 0), 1);
  EXPECT_EQ(e.Get(f, "made"), "object");
  // f and its prototype refer to each other, so dropping the test's reference is followed by a
  // collection before the remaining objects are counted.
  Js_AddObjectRef(&e.runtime, f, -1);
  Host_CollectGarbage(&e.runtime, JS_LEVEL_LIBRARY);
  EXPECT_EQ(Js_ObjectCount(&e.runtime), 3);
}

TEST_P(ObjectTest, GetterSetterPairs) {
  TestEngine e;
  JsObjectHandle o = e.NewObject(), getter = e.NewObject(JS_LEVEL_SCRIPT, &Js_NativeFunctionClass),
                 setter = e.NewObject(JS_LEVEL_SCRIPT, &Js_NativeFunctionClass);
  // An array-index name is refused and changes nothing.
  EXPECT_EQ(Js_CallDefineGetterSetter(e.context, o, e.Name("7"), getter, 0), -10);
  EXPECT_EQ(Js_FindPropertyEntry(&e.runtime, o, e.Name("7")), 0u);
  // The getter first, then the setter: the pair keeps the half not given.
  EXPECT_EQ(Js_CallDefineGetterSetter(e.context, o, e.Name("acc"), getter, 0), 0);
  EXPECT_EQ(Js_CallDefineGetterSetter(e.context, o, e.Name("acc"), 0, setter), 0);
  JsValue pair;
  // Flag 1 asks for the pair itself, with the getter in w2 and the setter in w3.
  ASSERT_EQ(Js_GetOwnProperty(e.context, o, e.Name("acc"), 1, &pair), 1);
  EXPECT_EQ(pair.tag, JS_TAG_GETSET);
  EXPECT_EQ(pair.w2, getter);
  EXPECT_EQ(pair.w3, setter);
  // Read without flag 1 the pair is undefined; the attribute query names the setter.
  EXPECT_EQ(e.Get(o, "acc"), "undef");
  intptr_t attributes[2] = {0, 0};
  EXPECT_EQ(Js_LookupAttributes(e.context, o, e.Name("acc"), attributes), 0);
  EXPECT_EQ(attributes[0], JS_ATTR_HAS_SETTER);
  EXPECT_EQ(attributes[1], setter);
  // A read-only property stays as it is.
  ASSERT_EQ(e.PutInt(o, "fixed", 1, JS_ATTR_READONLY), 1);
  // The answer is 0, as for a definition that took effect; only the value read back shows that
  // nothing changed.
  EXPECT_EQ(Js_CallDefineGetterSetter(e.context, o, e.Name("fixed"), getter, 0), 0);
  EXPECT_EQ(e.Get(o, "fixed"), "i1");
  // The pair keeps its functions alive.
  for (JsObjectHandle h : {getter, setter}) Js_AddObjectRef(&e.runtime, h, -1);
  // The test's own references are gone here, so the pair is all that can keep the two functions
  // alive.
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  EXPECT_TRUE(e.Alive(getter));
  EXPECT_TRUE(e.Alive(setter));
  Js_AddObjectRef(&e.runtime, o, -1);
}

TEST_P(ObjectTest, ToObjectAndToPrimitive) {
  TestEngine e;
  struct Case {
    const char* value;
    const char* className;  // null: raises
  } cases[] = {{"i5", "Number"}, {"d1.5", "Number"}, {"NaN", "Number"}, {"true", "Boolean"},
               {"s:text", "String"}, {"null", nullptr}, {"undef", nullptr}};
  for (const Case& c : cases) {
    JsValue v = Val(c.value);
    JsObjectHandle o = Js_ToObject(e.context, e.holder, JS_LEVEL_SCRIPT, &v);
    Js_ReleaseValue(&v);
    if (c.className) {
      ASSERT_NE(o, 0) << c.value;
      EXPECT_STREQ(Js_GetClassName(&e.runtime, o), c.className);
      Js_AddObjectRef(&e.runtime, o, -1);
    } else {
      EXPECT_EQ(o, 0);
      // The message names the type, and null's is object, so the first letter tells the two
      // raising cases apart.
      std::string expected = std::string(c.value[0] == 'n' ? "object" : "undefined") + " cannot be converted to an object.";
      EXPECT_EQ(e.ThrownMessage(), expected);
      Js_ClearResult(e.context);
      e.context->state = 0;
      e.context->flags = 0;
    }
  }
  JsObjectHandle o = e.NewObject();
  JsValue ov = e.ObjectValue(o);
  EXPECT_EQ(Js_ToObject(e.context, e.holder, JS_LEVEL_SCRIPT, &ov), o);
  // A reference change of 0 just reads the count: one from NewObject and one that Js_ToObject
  // added, which is why o is released twice at the end.
  EXPECT_EQ(Js_AddObjectRef(&e.runtime, o, 0), 2);
  // No valueOf anywhere: -5; a callable valueOf: the call is started (-11).
  EXPECT_EQ(Js_ToPrimitive(e.context, o, 2, 0), -5);
  static const JsCtorSpec VALUE_OF = {"valueOf", 7, 0, "valueOf", NoBody, 0, 0};
  JsObjectHandle f = Js_NewFunction(e.context, e.holder, JS_LEVEL_SCRIPT, 0, 0, &VALUE_OF, 0);
  ASSERT_EQ(e.Put(o, "valueOf", e.ObjectValue(f)), 1);
  EXPECT_EQ(Js_ToPrimitive(e.context, o, 0, 0), -11);
  EXPECT_EQ(e.context->frames.count, 1) << "the call's frame was pushed";
  // toString is missing from the whole chain, so the valueOf just added does not help this
  // attempt.
  EXPECT_EQ(Js_ToPrimitive(e.context, o, 2, 1), -5) << "the second attempt asks for toString";
  JsString text = Js_ObjectToText(&e.runtime, o);
  EXPECT_EQ(std::string((const char*)Js_GetStringChars(text), (size_t)Js_GetStringLength(text)), "[object Object]");
  Js_AddStringRef(text, -1);
  for (JsObjectHandle h : {o, o, f}) Js_AddObjectRef(&e.runtime, h, -1);
}

// The callback rewrites the value where it lies and copies it to out; -10 refuses anything but an
// integer and leaves the value untouched.
int32_t AddOne(JsValue* value, uint32_t, void*, JsValue* out) {
  if (value->tag != JS_TAG_INT) return -10;
  Js_SetInt(value, (int32_t)value->w1 + 1);
  *out = *value;
  return 0;
}

TEST(ObjectModify, InPlaceUpdatesOfOwnNumbers) {
  TestEngine e;
  JsObjectHandle o = e.NewObject();
  ASSERT_EQ(e.PutInt(o, "n", 41), 1);
  JsValue out;
  EXPECT_EQ(Js_ModifyProperty(e.context, o, e.Name("n"), AddOne, nullptr, &out), 0);
  EXPECT_EQ(e.Get(o, "n"), "i42");
  EXPECT_EQ(Js_ModifyProperty(e.context, o, e.Name("missing"), AddOne, nullptr, &out), -10);
  // A delayed method is no number, so the update is refused with the same -10 as a missing name.
  JsValue delay = {JS_TAG_DELAY_OBJECT, (intptr_t)&e.runtime, e.holder, (intptr_t)&PLAIN};
  ASSERT_EQ(Js_DefaultPutProperty(e.context, o, e.Name("d"), &delay, 0), 1);
  EXPECT_EQ(Js_ModifyProperty(e.context, o, e.Name("d"), AddOne, nullptr, &out), -10);
  Js_AddObjectRef(&e.runtime, o, -1);
}

TEST(ArrayIndexNames, IndexesPrintBackIdentically) {
  TestEngine e;
  JsEnvironment integerOnly = {};
  integerOnly.flags = JS_INTEGER_ONLY;
  struct Case {
    const char* name;
    // 0xFFFFFFFF means not an index, so 4294967294 is the highest index. The integer-only profile
    // stops at 2147483646.
    uint32_t plain, integer;
  } cases[] = {{"0", 0, 0},
               {"7", 7, 7},
               {"4294967294", 4294967294u, 0xFFFFFFFFu},
               {"4294967295", 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"2147483646", 2147483646u, 2147483646u},
               {"2147483647", 2147483647u, 0xFFFFFFFFu},
               {"01", 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"-1", 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"1e3", 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"", 0xFFFFFFFFu, 0xFFFFFFFFu},
               {"12345678901", 0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    // A name is an index only if printing the number gives the name back: 01 reads as 1 and 1e3 as
    // 1000, which print differently, so both stay ordinary names.
    Atom a = e.Name(c.name);
    EXPECT_EQ(Jsb_ArrayIndexOfName(a, nullptr), c.plain) << c.name;
    EXPECT_EQ(Jsb_ArrayIndexOfName(a, &integerOnly), c.integer) << c.name;
  }
}

// The internal value in every shape the engine and its embedders give it: two words of one 32 bits
// in the record, three full words (a native function's private word, a host object's words) or a tag
// past 12 bits in a side block. Each value reads back word for word while its predecessors' side
// blocks are reused or freed, blocks move at every allocation, and the heap ends where it began.
TEST_P(ObjectTest, InternalValuesReadBackWordForWordInTheRecordOrASideBlock) {
  TestEngine e;
  const JsObjectHandle o = e.NewObject();
  const JsObjectHandle other = e.NewObject();
  const intptr_t pointer = reinterpret_cast<intptr_t>(&e);
  const intptr_t far = intptr_t{0x7123456789ab0};
  // The order matters: neighbouring side-block rows test reuse, a record row after one tests that
  // the block is freed, and the last row needs no block, which the balance below depends on.
  const JsValue cases[] = {
      {JS_TAG_INT, -5, 0, 0},
      {JS_TAG_DOUBLE, 0, far, 0},
      {JS_TAG_OBJECT, reinterpret_cast<intptr_t>(&e.runtime), other, 0},
      {JS_TAG_FUNCTION, pointer, 0x7fff1234, 0},
      {JS_TAG_NATIVE_FUNCTION, 0, 0x1000, far},
      {JS_TAG_NATIVE_FUNCTION, pointer, 0x1000, far},       // side
      {JS_TAG_PRIVATE, 3, pointer, 0},
      {1021, pointer, far, intptr_t{0x0003000000002040}},  // side, reused
      {JS_TAG_ENVIRONMENT, pointer, 0, 0},                  // the side block goes
      {0xFFEu, intptr_t{0xFFFFFFFF}, far, 0},               // 32 bits zero-extended
      {0xFFFu, 0, 0, 0},                                    // side: the tag marks a side block
      {JS_TAG_INT, 0, -7, pointer},
      {JS_TAG_BOOLEAN, far, 0, intptr_t{0x80000000}},
      {JS_TAG_UNDEFINED, 0, pointer, -1},
      {0x1000, 0, 0, 0},                                    // side: the tag is past 12 bits
      {JS_TAG_UNDEFINED, 0, 0, 0},
  };
  int32_t freeBefore = 0, largest = 0;
  // Taken after both objects exist, so the stores alone can change the free space.
  Mem_GetFreeStats(&freeBefore, &largest);
  Mem_SetDebugMoveAll(1);
  for (const JsValue& v : cases) {
    ASSERT_EQ(Js_SetObjectValue(&e.runtime, o, &v), 1);
    JsValue back;
    Js_GetObjectValue(&e.runtime, o, &back);
    EXPECT_EQ(back.tag, v.tag);
    EXPECT_EQ(back.w1, v.w1) << v.tag;
    EXPECT_EQ(back.w2, v.w2) << v.tag;
    EXPECT_EQ(back.w3, v.w3) << v.tag;
    // The tag read straight from the record has to agree, also when the value lies in a side block
    // and the record's own field holds only a mark.
    EXPECT_EQ(Js_ObjectValueTag(Js_ObjectRecord(&e.runtime, o)), v.tag);
  }
  Mem_SetDebugMoveAll(0);
  int32_t freeAfter = 0;
  Mem_GetFreeStats(&freeAfter, &largest);
  EXPECT_EQ(freeAfter, freeBefore);

  // A side block that cannot be made fails the store, and the object keeps its value; one that
  // exists is rewritten without allocating.
  const JsValue three = {JS_TAG_NATIVE_FUNCTION, pointer, 0x1000, far};
  const JsValue kept = {JS_TAG_INT, 9, 0, 0};
  ASSERT_EQ(Js_SetObjectValue(&e.runtime, o, &kept), 1);
  // The next allocation is made to fail. The store needs a new side block and must obtain it
  // before touching the old value, or the 9 would be lost.
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Js_SetObjectValue(&e.runtime, o, &three), 0);
  Mem_SetDebugFailAt(0, 0);
  JsValue back;
  Js_GetObjectValue(&e.runtime, o, &back);
  EXPECT_EQ(back.tag, JS_TAG_INT);
  EXPECT_EQ(back.w1, 9);
  ASSERT_EQ(Js_SetObjectValue(&e.runtime, o, &three), 1);
  const JsValue again = {JS_TAG_NATIVE_FUNCTION, pointer + 8, 0x2000, far};
  // Under the same forced failure the store succeeds, which it can do only by writing into the
  // block it already has.
  Mem_SetDebugFailAt(1, 1);
  EXPECT_EQ(Js_SetObjectValue(&e.runtime, o, &again), 1);
  Mem_SetDebugFailAt(0, 0);
  Js_GetObjectValue(&e.runtime, o, &back);
  EXPECT_EQ(back.w1, pointer + 8);
  EXPECT_EQ(back.w2, 0x2000);
  // The object goes with its side block (the heap checks its bookkeeping).
  Js_AddObjectRef(&e.runtime, o, -1);
  Js_AddObjectRef(&e.runtime, other, -1);
  // The collection runs after both references are dropped, so the check sees the heap with the
  // object and its side block removed.
  Host_CollectGarbage(&e.runtime, JS_LEVEL_SCRIPT);
  const char* reason = nullptr;
  EXPECT_EQ(Mem_CheckHeap(&reason), 1) << (reason ? reason : "");
}

}  // namespace
