#include "QuillmereCore/JSONSupport.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillmere;

TEST(JSONWriter, PrettyFormSortsKeysIndentsAndEscapes) {
    json::Value inner = json::Value::object();
    inner["b"] = 2.5;
    inner["a"] = json::Value::array({1, 2});
    json::Value root = json::Value::object();
    root["zeta"] = "a/b 无输出设备";
    root["alpha"] = 1440.0;
    root["mid"] = inner;
    root["empty"] = json::Value::object();
    EXPECT_EQ(json::writePretty(root), "{\n"
                                       "  \"alpha\" : 1440,\n"
                                       "  \"empty\" : {},\n"
                                       "  \"mid\" : {\n"
                                       "    \"a\" : [\n"
                                       "      1,\n"
                                       "      2\n"
                                       "    ],\n"
                                       "    \"b\" : 2.5\n"
                                       "  },\n"
                                       "  \"zeta\" : \"a\\/b 无输出设备\"\n"
                                       "}");
    EXPECT_EQ(json::writeCompact(root), "{\"alpha\":1440,\"empty\":{},\"mid\":{\"a\":[1,2],\"b\":2.5},"
                                        "\"zeta\":\"a\\/b 无输出设备\"}");
}

TEST(JSONWriter, NumbersUseTheShortestRoundTripForm) {
    struct Case {
        json::Value value;
        const char* text;
    };
    const Case cases[] = {
        {json::Value(0.1), "0.1"},
        {json::Value(-0.0), "0"},
        {json::Value(1.0 / 3.0), "0.3333333333333333"},
        {json::float32(0.3f), "0.3"},
        {json::float32(1.0f), "1"},
        {json::float32(0.55f), "0.55"},
        {json::Value(-17), "-17"},
        {json::Value(1e300), "1e+300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::writeCompact(c.value), c.text);
    }
}

TEST(JSONWriter, RefusesWhatHasNoJSONForm) {
    EXPECT_THROW(json::writeCompact(json::Value(std::nan(""))), json::EncodeError);
    EXPECT_THROW(json::writePretty(json::Value(INFINITY)), json::EncodeError);
    EXPECT_THROW(json::writeCompact(json::Value(std::string("\xC3\x28"))), json::EncodeError);
    EXPECT_THROW(json::writeCompact(json::Value(std::string("ab\xE4\xB8"))), json::EncodeError);
    EXPECT_EQ(json::writeCompact(json::Value("\x01\n")), "\"\\u0001\\n\"");
}

TEST(JSONReader, ParseRejectsNonStandardTokensAndGarbage) {
    for (const char* text : {"{\"a\":NaN}", "{\"a\":Infinity}", "{\"a\":1", "{} x", "", "[1,]"}) {
        EXPECT_FALSE(json::parse(text).has_value()) << text;
    }
    EXPECT_TRUE(json::parse("{\"a\":[1,2]}").has_value());
}

TEST(JSONReader, MembersMustHaveTheirType) {
    const auto object = *json::parse(R"({"b":true,"i":5,"f":5.0,"h":5.5,"s":"x","n":null,"big":1e30,
        "u":"1b4e28ba-2fa1-41d2-883f-0016d3cca427","list":[1,2.5],"badList":[1,"x"]})");
    bool b = false;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
    UUID id;
    std::vector<double> list;
    EXPECT_TRUE(json::read(object, "b", b));
    EXPECT_TRUE(json::read(object, "i", i));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(json::read(object, "f", i)); // an integral float is still an integer
    EXPECT_FALSE(json::read(object, "h", i));
    EXPECT_FALSE(json::read(object, "big", i));
    EXPECT_TRUE(json::read(object, "i", d));
    EXPECT_FALSE(json::read(object, "s", d));
    EXPECT_FALSE(json::read(object, "i", b));
    EXPECT_FALSE(json::read(object, "missing", s));
    EXPECT_FALSE(json::read(object, "n", s));
    EXPECT_TRUE(json::read(object, "u", id));
    EXPECT_EQ(id.uuidString(), "1B4E28BA-2FA1-41D2-883F-0016D3CCA427");
    EXPECT_FALSE(json::read(object, "s", id));
    EXPECT_TRUE(json::read(object, "list", list));
    EXPECT_EQ(list, (std::vector<double>{1, 2.5}));
    EXPECT_FALSE(json::read(object, "badList", list));

    std::optional<std::string> optional = "keep";
    EXPECT_TRUE(json::readOptional(object, "n", optional));
    EXPECT_FALSE(optional.has_value());
    EXPECT_TRUE(json::readOptional(object, "missing", optional));
    EXPECT_TRUE(json::readOptional(object, "s", optional));
    EXPECT_EQ(optional, "x");
    EXPECT_FALSE(json::readOptional(object, "i", optional));
}

TEST(DateAndUUID, TextForms) {
    EXPECT_EQ(Date{0}.iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromUnixSeconds(1740816930.75).iso8601(), "2025-03-01T08:15:30Z");
    EXPECT_EQ(Date::fromUnixSeconds(-1).iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(Date::fromISO8601("2025-03-01T08:15:30Z")->unixSeconds(), 1740816930.0);
    EXPECT_EQ(Date::fromISO8601("2025-03-01T09:15:30+01:00")->unixSeconds(), 1740816930.0);
    for (const char* bad : {"2025-03-01", "2025-13-01T00:00:00Z", "2025-03-01T08:15:30", "x"}) {
        EXPECT_FALSE(Date::fromISO8601(bad).has_value()) << bad;
    }

    const UUID id = UUID::random();
    const std::string text = id.uuidString();
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(UUID::fromString(text), id);
    EXPECT_NE(UUID::random(), id);
    for (const char* bad : {"", "1B4E28BA2FA141D2883F0016D3CCA427", "1B4E28BA-2FA1-41D2-883F-0016D3CCA42G",
                            "1B4E28BA-2FA1-41D2-883F0-016D3CCA427"}) {
        EXPECT_FALSE(UUID::fromString(bad).has_value()) << bad;
    }
}
