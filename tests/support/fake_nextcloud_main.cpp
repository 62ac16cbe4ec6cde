// fake-nextcloud: the fake Nextcloud News service on its own, for trying a client by hand.
//   fake-nextcloud
// Prints the Nextcloud address, user ("alice") and password ("secret"), then serves on
// 127.0.0.1 until interrupted, with a folder, two feeds and a few items (one read, one
// starred).
#include "fake_nextcloud_server.h"

#include <csignal>
#include <iostream>

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask

    tw::test::FakeNextcloudServer server("alice", "secret");
    const std::int64_t tech = server.AddFolder("Tech");
    const std::int64_t alpha = server.AddFeed({.url = "https://alpha.example/feed",
                                               .title = "Alpha News",
                                               .link = "https://alpha.example/",
                                               .folderId = tech});
    const std::int64_t beta = server.AddFeed(
        {.url = "https://beta.example/feed", .title = "Beta Weekly", .link = "https://beta.example/"});
    for (int i = 1; i <= 6; ++i)
        server.AddItem({.feedId = i % 2 ? alpha : beta,
                        .title = "Story number " + std::to_string(i),
                        .url = "https://example.org/story/" + std::to_string(i),
                        .author = "Ann",
                        .body = "<p>The text of story " + std::to_string(i) + ".</p>",
                        .pubDate = 1765600000 + i * 3600,
                        .unread = i != 2,
                        .starred = i == 3});
    std::cout << "Nextcloud address " << server.BaseUrl() << "\nuser alice\npassword secret\n"
              << "Ctrl+C ends" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
