// Escaping and the description sanitiser against hostile markup: nothing that runs script,
// loads a frame or object, submits a form or refreshes the page may survive, while ordinary
// markup and remote images do.
#include "reader/html_sanitize.h"

#include <gtest/gtest.h>
#include <string>

namespace tw {
namespace {

// EscapeHTML replaces all five special characters. EscapeScriptString puts a backslash before the
// quote, the backslash and the double quote, then HTML-escapes both quotes, and turns the newline
// into a space: "it's" becomes "it\&#39;s".
TEST(Escape, TitlesAndAttributes) {
    EXPECT_EQ(EscapeHTML("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
    EXPECT_EQ(EscapeScriptString("it's \\ \"x\"\n"), "it\\&#39;s \\\\ \\&quot;x\\&quot; ");
}

// Letter case, leading whitespace, and tabs, newlines or control characters inside the scheme do
// not hide javascript, vbscript, data or file. An address carrying an rss_tag_ marker is refused
// even inside a query, so content cannot pose as a command link. Empty, relative and fragment-only
// addresses pass.
TEST(SafeURL, Schemes) {
    struct Case {
        const char* url;
        bool safe;
    };
    const Case cases[] = {
        {"http://example.com/a", true},
        {"HTTPS://example.com/", true},
        {"mailto:a@b.c", true},
        {"/relative/path?x=1", true},
        {"page.html#top", true},
        {"", true},
        {"javascript:alert(1)", false},
        {"  JaVaScRiPt:alert(1)", false},
        {"java\tscript:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"vbscript:msgbox", false},
        {"data:text/html;base64,PHNjcmlwdD4=", false},
        {"#rss_tag_Blog_12", false},
        {"http://evil.example/?rss_tag_gotopage_next", false},
        {"\x01javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {" FILE://localhost/etc/passwd", false},
        {"fi\tle:/etc/passwd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeURL(c.url), c.safe) << c.url;
}

// Known tags and attributes are kept, with values re-quoted and '&' written as "&amp;", and every
// <a> gains rel="noreferrer". Bare '<', '&' and '>' in text are escaped. Inside style only some
// properties survive: color stays, while position and the url() background go.
TEST(Sanitize, KeepsOrdinaryMarkup) {
    const std::string kept =
        "<p align=\"center\">Hello <b>bold</b> <i>it</i> <a href=\"http://x.example/a?b=1&c=2\" "
        "title=\"t\">link</a><br><img src=\"https://img.example/p.png\" alt=\"pic\" width=\"10\">"
        "</p><ul><li>one</li></ul><table><tr><td colspan=\"2\">cell</td></tr></table>";
    EXPECT_EQ(SanitizeHTML(kept),
              "<p align=\"center\">Hello <b>bold</b> <i>it</i> <a "
              "href=\"http://x.example/a?b=1&amp;c=2\" title=\"t\" rel=\"noreferrer\">link</a><br>"
              "<img src=\"https://img.example/p.png\" alt=\"pic\" width=\"10\"></p><ul><li>one"
              "</li></ul><table><tr><td colspan=\"2\">cell</td></tr></table>");
    EXPECT_EQ(SanitizeHTML("5 < 6 & 7 > 3"), "5 &lt; 6 &amp; 7 &gt; 3");
    EXPECT_EQ(SanitizeHTML("<span style=\"color: red; position: fixed; background: url(x)\">r"
                           "</span>"),
              "<span style=\"color: red\">r</span>");
}

// Script, frame, object, embed, form, meta, base, link, style and svg elements go with their
// contents, and an unclosed script takes the rest of the input with it. Event handlers, ids,
// classes and comments are dropped. An unsafe address removes only its attribute. Open tags are
// closed in order, stray closing tags vanish and crossed tags are re-nested. The "&#x09;"
// reference is not decoded before the check; the value is kept with its '&' written as "&amp;".
TEST(Sanitize, HostileMarkupIsRemoved) {
    struct Case {
        const char* html;
        const char* result;
    };
    const Case cases[] = {
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=text/javascript>x='</p>'</SCRIPT >b", "ab"},
        {"a<script>never closed", "a"},
        {"<img src=x onerror=alert(1)>", "<img src=\"x\">"},
        {"<img src=\"javascript:alert(1)\">", "<img>"},
        {"<img src=\"file:///home/user/.ssh/id_rsa\">", "<img>"},
        {"<a href=\"file:///etc/passwd\">x</a>", "<a rel=\"noreferrer\">x</a>"},
        {"<blockquote cite=\"File:/etc/passwd\">q</blockquote>", "<blockquote>q</blockquote>"},
        {"<a href=\"javascript:alert(1)\" onclick=\"evil()\">x</a>", "<a rel=\"noreferrer\">x</a>"},
        {"<a href=\" jav&#x09;ascript:alert(1)\">x</a>",
         "<a href=\" jav&amp;#x09;ascript:alert(1)\" rel=\"noreferrer\">x</a>"},
        {"<a href=\"#rss_tag_Blog_7\">blog</a>", "<a rel=\"noreferrer\">blog</a>"},
        {"<iframe src=\"http://evil.example/\">inside</iframe>after", "after"},
        {"<frameset><frame src=x></frameset>after", "after"},
        {"<object data=x><param name=a value=b><embed src=y></object>after", "after"},
        {"<embed src=\"http://evil.example/x.swf\">after", "after"},
        {"<form action=\"http://evil.example/\"><input name=p><button>Go</button></form>text",
         "text"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://evil.example/\">text", "text"},
        {"<base href=\"http://evil.example/\"><link rel=stylesheet href=x>text", "text"},
        {"<style>body{display:none}</style>text", "text"},
        {"<svg><script>alert(1)</script></svg>text", "text"},
        {"<div id=\"TagRead_5\" class=\"Navigator\">x</div>", "<div>x</div>"},
        {"<!-- <script>alert(1)</script> -->text", "text"},
        {"<div><p>unclosed", "<div><p>unclosed</p></div>"},
        {"</div></div>stray", "stray"},
        {"<b><i>cross</b></i>", "<b><i>cross</i></b>"},
        {"<img src=\"a.png\" <script>", "<img src=\"a.png\">"},
        {"<p title='x\" onmouseover=\"alert(1)'>t</p>",
         "<p title=\"x&quot; onmouseover=&quot;alert(1)\">t</p>"},
        {"<a href=\"http://x.example/\"onclick=\"evil()\">t</a>",
         "<a href=\"http://x.example/\" rel=\"noreferrer\">t</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeHTML(c.html), c.result) << c.html;
}

// With a base, relative src, href and cite become absolute, and "//cdn..." takes the base's https
// scheme. Absolute addresses and fragments are left as they are, and unsafe addresses are still
// removed.
TEST(SanitizeHTML, RelativeAddressesResolveAgainstTheBase) {
    const struct Case {
        const char* html;
        const char* result;
    } cases[] = {
        {"<img src=\"pics/a.png\">", "<img src=\"https://s.example/blog/pics/a.png\">"},
        {"<img src=\"/a.png\">", "<img src=\"https://s.example/a.png\">"},
        {"<img src=\"//cdn.example/a.png\">", "<img src=\"https://cdn.example/a.png\">"},
        {"<img src=\"http://other.example/a.png\">", "<img src=\"http://other.example/a.png\">"},
        {"<a href=\"../up?x=1\">t</a>",
         "<a href=\"https://s.example/up?x=1\" rel=\"noreferrer\">t</a>"},
        {"<blockquote cite=\"q.html\">t</blockquote>",
         "<blockquote cite=\"https://s.example/blog/q.html\">t</blockquote>"},
        // A fragment stays in the page; an unsafe address is still dropped.
        {"<a href=\"#top\">t</a>", "<a href=\"#top\" rel=\"noreferrer\">t</a>"},
        {"<a href=\"javascript:alert(1)\">t</a>", "<a rel=\"noreferrer\">t</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SanitizeHTML(c.html, "https://s.example/blog/post.html"), c.result) << c.html;
    // Without a base nothing changes.
    EXPECT_EQ(SanitizeHTML("<img src=\"pics/a.png\">"), "<img src=\"pics/a.png\">");
}

} // namespace
} // namespace tw
