#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "SimulatorCalls.h"

namespace simtest {
namespace {

std::vector<std::string> childNames(pugi::xml_node node)
{
    std::vector<std::string> names;
    for (pugi::xml_node child : node.children()) names.emplace_back(child.name());
    return names;
}

bool matches(const char* text, const char* pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

class SimulatorConfirmation : public SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        ASSERT_TRUE(login("TEST", kPassword, "123456789", 1, false).ok);
    }
};

TEST_F(SimulatorConfirmation, IsUtf16WithoutByteOrderMark)
{
    const CheckReply reply = check("03070665355");
    ASSERT_GE(reply.length, 2);
    EXPECT_EQ(reply.length % 2, 0);
    EXPECT_EQ(reply.buffer[0], '<');
    EXPECT_EQ(reply.buffer[1], '\0');

    pugi::xml_document doc;
    ASSERT_TRUE(parseDocument(reply, doc));
    const pugi::xml_node decl = doc.first_child();
    ASSERT_EQ(decl.type(), pugi::node_declaration);
    EXPECT_STREQ(decl.attribute("version").value(), "1.0");
    EXPECT_STREQ(decl.attribute("encoding").value(), "UTF-16");
}

TEST_F(SimulatorConfirmation, IsShapedLikeTheServicesAnswer)
{
    const CheckReply reply = check("03070665355");
    pugi::xml_document doc;
    ASSERT_TRUE(parseDocument(reply, doc));
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "status_cwu_odp");
    EXPECT_STREQ(root.attribute("xmlns").value(),
                 "https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5");
    EXPECT_TRUE(matches(root.attribute("id_operacji").value(), R"(L\d{4}M\d{11})"));
    const std::string when = root.attribute("data_czas_operacji").value();
    EXPECT_TRUE(matches(when.c_str(), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))
        << when;

    EXPECT_EQ(childNames(root), (std::vector<std::string>{"status_cwu", "numer_pesel", "system_nfz",
                                                          "swiad", "pacjent"}));
    EXPECT_STREQ(root.child("system_nfz").attribute("nazwa").value(), "eWUS");
    EXPECT_STREQ(root.child("system_nfz").attribute("wersja").value(), "symulator");

    const pugi::xml_node swiad = root.child("swiad");
    EXPECT_EQ(childNames(swiad), (std::vector<std::string>{"id_swiad", "id_ow", "id_operatora"}));
    EXPECT_STREQ(swiad.child("id_swiad").text().get(), "123456789");
    EXPECT_STREQ(swiad.child("id_ow").text().get(), "01");
    EXPECT_STREQ(swiad.child("id_operatora").text().get(), "TEST");

    const pugi::xml_node pacjent = root.child("pacjent");
    EXPECT_EQ(childNames(pacjent),
              (std::vector<std::string>{"data_waznosci_potwierdzenia", "status_ubezp", "imie",
                                        "nazwisko", "informacje_dodatkowe"}));
    const std::string validUntil = pacjent.child("data_waznosci_potwierdzenia").text().get();
    EXPECT_EQ(validUntil, when.substr(0, 10) + when.substr(23)) << "today, with the same offset";

    EXPECT_FALSE(doc.select_node("//*[local-name()='Signature']")) << "a simulator cannot sign";
}

TEST_F(SimulatorConfirmation, OperationIdsDifferBetweenChecks)
{
    std::vector<std::string> ids;
    for (const char* pesel : {"79060804378", "79060804378", "55021562501", "01010153201"}) {
        pugi::xml_document doc;
        ASSERT_TRUE(parseDocument(check(pesel), doc));
        const std::string id = doc.document_element().attribute("id_operacji").value();
        for (const std::string& earlier : ids) EXPECT_NE(id, earlier);
        ids.push_back(id);
    }
}

// Sets the local time zone for one test and puts the previous one back.
class LocalZone {
public:
    explicit LocalZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone()
    {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

TEST_F(SimulatorConfirmation, TimesCarryTheLocalOffset)
{
    // POSIX zone strings count west as positive: these are UTC+05:30 and UTC-03:00.
    for (const auto& [zone, offset] : {std::pair{"XYZ-05:30", "+05:30"}, std::pair{"ABC+03", "-03:00"}}) {
        const LocalZone local(zone);
        pugi::xml_document doc;
        ASSERT_TRUE(parseDocument(check("79060804378"), doc));
        const std::string when = doc.document_element().attribute("data_czas_operacji").value();
        const std::string until =
            doc.document_element().child("pacjent").child("data_waznosci_potwierdzenia").text().get();
        EXPECT_TRUE(when.ends_with(offset)) << when;
        EXPECT_TRUE(until.ends_with(offset)) << until;
    }
}

}  // namespace
}  // namespace simtest
