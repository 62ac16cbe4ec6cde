// fake-greader: the fake Google Reader API service on its own, for trying a client by hand.
//   fake-greader [SEED.json]
// Prints the base address, user ("alice") and password ("secret"), then serves on 127.0.0.1
// until interrupted. The seed holds the service's content:
//   {"folders": ["Tech"],
//    "subscriptions": [{"url": "...", "title": "...", "htmlUrl": "...", "folders": ["Tech"]}],
//    "items": [{"id": 1, "subscription": "<feed address>", "title": "...", "link": "...",
//               "content": "...", "author": "...", "published": 1700000000,
//               "read": false, "starred": false}]}
#include "fake_greader_server.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

namespace {

using Json = nlohmann::json;

void Seed(tw::test::FakeGReaderServer& server, const Json& seed) {
    for (const Json& folder : seed.value("folders", Json::array()))
        server.AddFolder(folder.get<std::string>());
    std::map<std::string, std::string> idOfUrl;
    for (const Json& entry : seed.value("subscriptions", Json::array())) {
        tw::test::FakeGReaderSubscription subscription;
        subscription.url = entry.at("url").get<std::string>();
        subscription.title = entry.value("title", "");
        subscription.htmlUrl = entry.value("htmlUrl", "");
        subscription.folders = entry.value("folders", std::vector<std::string>{});
        idOfUrl[subscription.url] = server.AddSubscription(subscription);
    }
    std::vector<tw::test::FakeGReaderItem> items;
    for (const Json& entry : seed.value("items", Json::array())) {
        tw::test::FakeGReaderItem item;
        item.id = entry.value("id", std::int64_t{0});
        item.subscriptionId = idOfUrl.at(entry.at("subscription").get<std::string>());
        item.title = entry.value("title", "");
        item.link = entry.value("link", "");
        item.content = entry.value("content", "");
        item.author = entry.value("author", "");
        item.published = entry.value("published", std::int64_t{0});
        item.read = entry.value("read", false);
        item.starred = entry.value("starred", false);
        items.push_back(std::move(item));
    }
    server.AddItems(std::move(items));
}

} // namespace

int main(int argc, char** argv) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the server's threads inherit the mask

    tw::test::FakeGReaderServer server("alice", "secret");
    if (argc > 1) {
        try {
            std::ifstream in(argv[1]);
            if (!in)
                throw std::runtime_error("cannot read the file");
            Seed(server, Json::parse(in));
        } catch (const std::exception& error) {
            std::cerr << "fake-greader: " << argv[1] << ": " << error.what() << '\n';
            return 1;
        }
    }
    std::cout << "base address " << server.BaseUrl() << "\nuser alice\npassword secret\n"
              << server.Subscriptions().size() << " subscriptions, " << server.ItemCount()
              << " items; Ctrl+C ends" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
