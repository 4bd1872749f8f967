#include "Platform/AddressScheme.h"

#include <gtest/gtest.h>

namespace
{
using Quarrion::Platform::HasScheme;
using Quarrion::Platform::SchemePrefixLength;

TEST(PlatformAddressScheme, SchemesAreToldApartInAnyCase)
{
    struct Case
    {
        const char* pAddress;
        const char* pScheme;
        bool bMatch;
    };
    const Case cases[] = {
        {"http://host/a", "http", true},
        {"HTTP://host:8080/a", "http", true},
        {"hTtP://host", "http", true},
        {"https://host/a", "http", false},
        {"https://host/a", "https", true},
        {"http:/host", "http", false},
        {"http", "http", false},
        {"", "http", false},
        {" http://host", "http", false},
        {"xhttp://host", "http", false},
        {"FILE://Player/x.xml", "file", true},
        {"file:///tmp/x", "file", true},
        {"files://x", "file", false},
        {nullptr, "http", false},
        {"http://host", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasScheme(c.pAddress, c.pScheme), c.bMatch)
            << (c.pAddress ? c.pAddress : "(null)") << " / " << (c.pScheme ? c.pScheme : "(null)");
    // The prefix includes "://": four letters plus three characters make 7 for "file".
    EXPECT_EQ(SchemePrefixLength("file"), 7u);
    EXPECT_EQ(SchemePrefixLength("https"), 8u);
}
} // namespace
