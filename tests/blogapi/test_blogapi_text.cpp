// The parts of blogapi/ that need no server: destination lines and the text-to-HTML conversion.
// Every expected value is written out here from the rules of the destination line and of the
// HTML a post carries (blogapi/blogapi.h), not taken from the functions.
#include <gtest/gtest.h>

#include <string>

#include "blogapi/blogapi.h"

namespace qubopost::blogapi {
namespace {

struct GoodLine {
    const char* line;
    ApiKind kind;
    bool forced;
    const char* url;
    const char* user;
    const char* host;
    int port;
};

TEST(BlogApiDestination, LinesThatAreDestinations) {
    const GoodLine cases[] = {
        {"https://taro@blog.example.jp/", ApiKind::WordPressRest, false, "https://blog.example.jp/",
         "taro", "blog.example.jp", 443},
        // Blanks around the line, a sub-folder.
        {"  wordpress+https://taro@blog.example.jp/blog/ \t", ApiKind::WordPressRest, true,
         "https://blog.example.jp/blog/", "taro", "blog.example.jp", 443},
        // The prefix in any case, a port of its own.
        {"XMLRPC+https://hanako@blog.example.jp:8443/xmlrpc.php", ApiKind::XmlRpc, true,
         "https://blog.example.jp:8443/xmlrpc.php", "hanako", "blog.example.jp", 8443},
        // A user name that is a mail address, percent-encoded in the URL.
        {"atompub+https://taro%40example.jp@blog.hatena.ne.jp/taro/taro.hatenablog.com/atom",
         ApiKind::AtomPub, true, "https://blog.hatena.ne.jp/taro/taro.hatenablog.com/atom",
         "taro@example.jp", "blog.hatena.ne.jp", 443},
        // Plain http to this machine: an IPv4 and an IPv6 loopback address, and a name (decided
        // when connecting, from its addresses).
        {"http://admin@127.0.0.1:8080/", ApiKind::WordPressRest, false, "http://127.0.0.1:8080/",
         "admin", "127.0.0.1", 8080},
        {"http://admin@[::1]:8080/wp/", ApiKind::WordPressRest, false, "http://[::1]:8080/wp/",
         "admin", "::1", 8080},
        {"http://admin@localhost/", ApiKind::WordPressRest, false, "http://localhost/", "admin",
         "localhost", 80},
        // No path is the root; a fragment is dropped, a query kept.
        {"https://taro@blog.example.jp", ApiKind::WordPressRest, false, "https://blog.example.jp/",
         "taro", "blog.example.jp", 443},
        {"https://taro@blog.example.jp/#top", ApiKind::WordPressRest, false,
         "https://blog.example.jp/", "taro", "blog.example.jp", 443},
        {"https://taro@blog.example.jp/?rest_route=/", ApiKind::WordPressRest, false,
         "https://blog.example.jp/?rest_route=/", "taro", "blog.example.jp", 443},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.line);
        std::string reason = "untouched";
        const std::optional<Destination> d = ParseDestination(c.line, &reason);
        ASSERT_TRUE(d.has_value()) << reason;
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->forced, c.forced);
        EXPECT_EQ(d->url, c.url);
        EXPECT_EQ(d->user, c.user);
        EXPECT_EQ(d->host, c.host);
        EXPECT_EQ(d->port, c.port);
    }
}

TEST(BlogApiDestination, LinesThatAreNot) {
    struct Bad {
        const char* line;
        const char* why;
        const char* reasonHolds;  // a word the Japanese reason must hold
    };
    const Bad cases[] = {
        {"", "empty", "空"},
        {"   ", "blanks only", "空"},
        {"blog.example.jp", "no scheme", "URL"},
        {"ftp://taro@blog.example.jp/", "another scheme", "https://"},
        {"mail+https://taro@blog.example.jp/", "a prefix that is none of the three", "https://"},
        {"https://blog.example.jp/", "no user name", "ユーザー名"},
        {"https://taro:secret@blog.example.jp/", "a password in the URL", "パスワード"},
        {"https://taro:@blog.example.jp/", "an empty password in the URL", "パスワード"},
        {"https://taro%0D%0AX-Injected%3A%201@blog.example.jp/", "CR LF in the user name",
         "制御文字"},
        {"http://taro@192.0.2.25/", "plain http to an address of another machine", "http://"},
        {"http://taro@[2001:db8::1]/", "plain http to an IPv6 address of another machine",
         "http://"},
        {"https://taro@/", "no host", ""},
        {"https://taro@blog example.jp/", "a blank in the host", ""},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.why);
        std::string reason;
        EXPECT_FALSE(ParseDestination(c.line, &reason).has_value()) << c.line;
        EXPECT_FALSE(reason.empty());
        EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << reason;
    }
    // The reason may be left out.
    EXPECT_FALSE(ParseDestination("ftp://x@y/", nullptr).has_value());
}

TEST(BlogApiTextToHtml, ParagraphsLineBreaksEscapesAndLinks) {
    struct Case {
        const char* what;
        std::string text;
        std::string html;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"one line", "本文♡😀", "<p>本文♡😀</p>"},
        {"a line break inside a paragraph", "一行目\n二行目", "<p>一行目<br />\n二行目</p>"},
        {"CR LF, several blank lines between paragraphs, a trailing line end",
         "段落1\r\n\r\n\r\n段落2\r\n", "<p>段落1</p>\n<p>段落2</p>"},
        {"lines of ASCII blanks separate paragraphs, leading ones vanish", "  \t\nA\n \nB",
         "<p>A</p>\n<p>B</p>"},
        {"a full-width blank is text, not a blank line", "\n\n　全角空白\n\n", "<p>　全角空白</p>"},
        {"blanks inside text lines stay", "行末に空白 \n\tタブ",
         "<p>行末に空白 <br />\n\tタブ</p>"},
        {"markup characters are escaped", "a & b <c> \"d\"",
         "<p>a &amp; b &lt;c&gt; &quot;d&quot;</p>"},
        {"a tag is text", "<script>alert(1)</script>",
         "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
        {"a URL line is a link, & escaped in the attribute and the text",
         "http://shop.test/item/1/?ref=qubopost&n=1",
         "<p><a href=\"http://shop.test/item/1/?ref=qubopost&amp;n=1\">http://shop.test/item/1/?ref=qubopost&amp;n=1</a></p>"},
        {"https, blanks around the URL dropped, between text lines",
         "お勧め ↓\n  https://shop.test/a?b=c  \n以上",
         "<p>お勧め ↓<br />\n<a href=\"https://shop.test/a?b=c\">https://shop.test/a?b=c</a><br />\n以上</p>"},
        {"the scheme in capitals", "HTTPS://SHOP.TEST/",
         "<p><a href=\"HTTPS://SHOP.TEST/\">HTTPS://SHOP.TEST/</a></p>"},
        {"a URL inside a line of text is text",
         "詳しくはこちら http://shop.test/detail?id=3&lang=ja ♡",
         "<p>詳しくはこちら http://shop.test/detail?id=3&amp;lang=ja ♡</p>"},
        {"a scheme without a host is no URL", "http://", "<p>http://</p>"},
        {"other schemes are text", "ftp://shop.test/\njavascript:alert(1)",
         "<p>ftp://shop.test/<br />\njavascript:alert(1)</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextToHtml(c.text), c.html);
    }
}

}  // namespace
}  // namespace qubopost::blogapi
