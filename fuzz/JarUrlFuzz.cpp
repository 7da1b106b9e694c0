// Fuzzes package-archive URLs: "jar:file://ARCHIVE!/ENTRY". The input is an entry name (or a whole
// URL) and the bytes of an archive, split by a "--" line. splitJarUrl must give back the parts the
// URL is made of; reading the entry out of the archive gives its bytes or a std::runtime_error; a
// WebRequest for the URL, polled by a real engine, completes with the same bytes or an error text.
// Only jar URLs of the scratch archive are requested: nothing leaves the machine.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "FuzzSupport.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/PackageArchive.h"
#include "platform/engine/WebRequest.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "jar URL fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::Log::setStderrEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = tw::fuzz::splitParts(tw::fuzz::asText(data, size), "--", 2);
    const std::string& first = parts[0];

    // The first part as a URL of its own.
    std::string archive, entry;
    if (tw::splitJarUrl(first, archive, entry)) {
        if ("jar:file://" + archive + "!/" + entry != first) fail("the parts do not make the URL again");
        if (archive.find("!/") != std::string::npos) fail("the archive path holds the separator");
    } else if (first.rfind("jar:file://", 0) == 0 && first.find("!/", 11) != std::string::npos) {
        fail("a jar URL was not split");
    }

    // The first part as an entry of the archive in the second.
    const std::string path = tw::fuzz::scratch().write("package.apk", parts[1]);
    const std::string url = "jar:file://" + path + "!/" + first;
    if (!tw::splitJarUrl(url, archive, entry) || archive != path || entry != first) fail("a made URL does not split back");
    std::string direct, directError;
    try {
        direct = tw::readArchiveEntry(path, first);
    } catch (const std::runtime_error& e) {
        directError = e.what();
        if (directError.empty()) fail("an archive error without a message");
    }

    tw::Engine engine;
    tw::WebRequest request = tw::WebRequest::get(url);
    for (int frame = 0; frame < 4 && !request.isDone(); ++frame) engine.step(0.0);
    if (!request.isDone()) fail("a jar request did not complete");
    if (directError.empty() != request.error().empty()) fail("the request and the direct read disagree on failing");
    if (directError.empty() && request.text() != direct) fail("the request's body differs from the entry");
    return 0;
}
