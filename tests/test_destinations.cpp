// The destination field's lines as the window and qubopost-cli check them before a run: a mail
// address (exactly one "@") or a blog's URL with the user in it, each line with its own problem.
// The expected kinds, users and hosts are written from the rules of the destination field.
#include <gtest/gtest.h>

#include <string>

#include "posting/destinations.h"
#include "posting/posting_run.h"

using namespace qubopost::platform;
using namespace qubopost::posting;

namespace {

namespace blogapi = qubopost::blogapi;

TEST(Destinations, EachLineIsClassifiedAndChecked) {
    struct Case {
        const char* line;
        DestinationKind kind;
        bool usable;
        const char* user = "";  // a usable blog line's
        const char* host = "";
        int port = 0;
        blogapi::ApiKind api = blogapi::ApiKind::WordPressRest;
        bool forced = false;
    };
    using K = DestinationKind;
    using A = blogapi::ApiKind;
    const Case cases[] = {
        {"taro@blog.example.jp", K::Mail, true, "", "", 0, A::WordPressRest, false},
        {"https://taro@blog.example.jp/", K::Blog, true, "taro", "blog.example.jp", 443,
         A::WordPressRest, false},
        {"wordpress+https://taro@blog.example.jp/", K::Blog, true, "taro", "blog.example.jp", 443,
         A::WordPressRest, true},
        {"xmlrpc+https://jiro@fc2.example.jp/", K::Blog, true, "jiro", "fc2.example.jp", 443,
         A::XmlRpc, true},
        {"atompub+https://hanako@blog.hatena.example:8443/atom", K::Blog, true, "hanako",
         "blog.hatena.example", 8443, A::AtomPub, true},
        {"http://admin@127.0.0.1:8080/", K::Blog, true, "admin", "127.0.0.1", 8080,
         A::WordPressRest, false},
        {"　https://taro@blog.example.jp/\t", K::Blog, true, "taro", "blog.example.jp", 443,
         A::WordPressRest, false},
        // Not usable.
        {"https://blog.example.jp/", K::Blog, false},              // no user name
        {"https://taro:secret@blog.example.jp/", K::Blog, false},  // a password in the URL
        {"ftp://taro@blog.example.jp/", K::Blog, false},           // no http(s)
        {"http://taro@192.0.2.7/", K::Blog, false},                // clear text to another machine
        {"a@@blog.example.jp", K::Mail, false},
        {"blog.example.jp", K::Mail, false},
        {"a@b@blog.example.jp", K::Mail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<DestinationLine> lines = ClassifyDestinations(Text(std::string(c.line)));
        ASSERT_EQ(lines.size(), 1u);
        const DestinationLine& line = lines[0];
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.problem.empty(), c.usable) << line.problem;
        EXPECT_EQ(line.line, 1);
        if (!c.usable) {
            // The problem names the line as it was written, trimmed.
            EXPECT_NE(line.problem.find(std::string("「") + c.line + "」"), std::string::npos)
                << line.problem;
            EXPECT_EQ(DestinationProblems(Text(std::string(c.line))).size(), 1u);
            continue;
        }
        EXPECT_TRUE(DestinationProblems(Text(std::string(c.line))).empty());
        if (c.kind == K::Mail) {
            EXPECT_FALSE(line.blog);
            continue;
        }
        ASSERT_TRUE(line.blog);
        EXPECT_EQ(line.blog->user, c.user);
        EXPECT_EQ(line.blog->host, c.host);
        EXPECT_EQ(line.blog->port, c.port);
        EXPECT_EQ(line.blog->forced, c.forced);
        if (c.forced) {
            EXPECT_EQ(line.blog->kind, c.api);
        }
    }
}

TEST(Destinations, LinesAreNumberedAsTheFieldHoldsThem) {
    const Text field(
        std::string("\r\n taro@blog.example.jp \r\nhttps://blog.example.jp/\n\rx@@y\r\n\r\n"
                    "https://hanako@blog.example.jp/"));
    const std::vector<DestinationLine> lines = ClassifyDestinations(field);
    ASSERT_EQ(lines.size(), 4u);
    const int numbers[] = {2, 3, 5, 7};
    const bool usable[] = {true, false, false, true};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].line, numbers[i]) << i;
        EXPECT_EQ(lines[i].problem.empty(), usable[i]) << i;
        if (!usable[i]) {
            EXPECT_NE(lines[i].problem.find(std::to_string(numbers[i]) + " 行目"),
                      std::string::npos)
                << lines[i].problem;
        }
    }
    EXPECT_EQ(lines[0].text, "taro@blog.example.jp");
    EXPECT_EQ(DestinationProblems(field).size(), 2u);
}

TEST(Destinations, TheMailServerIsNeededOnlyForMailAddresses) {
    const struct {
        const char* field;
        bool needed;
    } cases[] = {
        {"", false},
        {"\r\n\r\n", false},
        {"https://taro@blog.example.jp/", false},
        {"https://taro@blog.example.jp/\r\nxmlrpc+https://jiro@fc2.example.jp/", false},
        {"https://taro@blog.example.jp/\r\nmail@blog.example.jp", true},
        {"mail@blog.example.jp", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NeedsMailServer(Text(std::string(c.field))), c.needed) << c.field;

    // The plan keeps each destination's kind, and no SMTP server when there is no mail.
    PostingInputs inputs;
    inputs.article = Text(std::string("-----into-----\r\n[title]題\r\n本文\r\n-----into-----"));
    inputs.smtpServer = Text(std::string("smtp.example.jp"));
    inputs.smtpPort = Text(std::string("587"));
    inputs.blogAddresses =
        Text(std::string("https://taro@blog.example.jp/\r\nmail@blog.example.jp"));
    RunPlan plan = PlanRun(inputs);
    ASSERT_EQ(plan.messages.size(), 2u);
    EXPECT_EQ(plan.messages[0].kind, DestinationKind::Blog);
    EXPECT_EQ(plan.messages[1].kind, DestinationKind::Mail);
    EXPECT_EQ(plan.server.Bytes(), "smtp.example.jp:587");
    inputs.blogAddresses = Text(std::string("https://taro@blog.example.jp/"));
    EXPECT_EQ(PlanRun(inputs).server.Bytes(), "");
}

TEST(Destinations, PasswordAdviceNamesTheServerAsTheCredentialsCommandTakesIt) {
    const struct {
        const char* line;
        const char* server;
    } cases[] = {
        {"https://taro@blog.example.jp/", "blog.example.jp"},
        {"https://taro@Blog.Example.JP:443/", "blog.example.jp"},
        {"https://taro@blog.example.jp:8443/", "blog.example.jp:8443"},
        {"http://admin@127.0.0.1/", "127.0.0.1"},
        {"http://admin@[::1]:8080/", "[::1]:8080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string why;
        const auto blog = blogapi::ParseDestination(c.line, &why);
        ASSERT_TRUE(blog) << why;
        EXPECT_EQ(CredentialsServerFor(*blog), c.server);
        const std::string advice = BlogPasswordAdvice(*blog);
        EXPECT_NE(advice.find(std::string("qubopost-cli credentials set --server ") + c.server +
                              " --user " + blog->user),
                  std::string::npos)
            << advice;
        EXPECT_NE(advice.find("「SMTP認証の設定…」"), std::string::npos) << advice;
    }
}

}  // namespace
