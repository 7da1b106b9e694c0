// Fuzzes update signatures and keys. The input is a key text, a signature text and a message, split
// by "--" lines. The key text is a key or a std::runtime_error; base64 that decodes encodes back to
// text that decodes to the same bytes. The message is signed with a key made at start-up: that
// signature verifies, and the fuzzed signature text verifies only when it spells the same 64
// bytes; under the fuzzed key, the made signature does not verify (unless it is the made key) and
// no signature verifies two messages, as it would under a small-order key.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "FuzzSupport.h"
#include "appcore/UpdateSignature.h"
#include "platform/engine/FileIo.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "signature fuzz: %s\n", what);
    std::abort();
}

// The key pair made by keygen's code, and its private key loaded once: signing through
// signUpdateBytes reads the PEM file on every call, which would bound the run by file reads. One
// signature made by signUpdateBytes is checked against this signer at start-up.
struct Keys {
    std::string privatePath;
    std::string publicText;
    EVP_PKEY* privateKey = nullptr;
};

std::string signWith(EVP_PKEY* key, const std::string& bytes) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        fail("cannot sign");
    EVP_MD_CTX_free(ctx);
    return encodeBase64(std::string(reinterpret_cast<const char*>(signature), length)) + "\n";
}

const Keys& keys() {
    static Keys k = [] {
        const std::string dir = fuzz::scratch().str() + "/keys";
        writeUpdateKeyPair(dir);
        Keys made{dir + "/private.pem", *readFileIfPresent(dir + "/public.txt")};
        while (!made.publicText.empty() && (made.publicText.back() == '\n' || made.publicText.back() == '\r')) made.publicText.pop_back();
        FILE* pem = std::fopen(made.privatePath.c_str(), "r");
        if (!pem) fail("cannot open the made private key");
        made.privateKey = PEM_read_PrivateKey(pem, nullptr, nullptr, nullptr);
        std::fclose(pem);
        if (!made.privateKey) fail("cannot read the made private key");
        if (signWith(made.privateKey, "check") != signUpdateBytes(made.privatePath, "check")) fail("the signer differs from signUpdateBytes");
        return made;
    }();
    return k;
}

std::optional<std::string> decoded(const std::string& text) {
    try {
        return decodeBase64(text);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::splitParts(fuzz::asText(data, size), "--", 3);
    const std::string &keyText = parts[0], &signatureText = parts[1], &message = parts[2];

    for (const std::string* text : {&keyText, &signatureText}) {
        if (auto bytes = decoded(*text)) {
            auto again = decoded(encodeBase64(*bytes));
            if (!again || *again != *bytes) fail("decoded base64 does not encode back to the same bytes");
        }
    }

    const UpdatePublicKey made = UpdatePublicKey::fromBase64(keys().publicText);
    const std::string genuine = signWith(keys().privateKey, message);
    if (!made.verifies(message, genuine)) fail("a genuine signature does not verify");
    if (made.verifies(message, signatureText)) {
        auto bytes = decoded(signatureText);
        if (!bytes || *bytes != *decoded(genuine)) fail("a signature other than the genuine one verifies");
    }
    try {
        const UpdatePublicKey fuzzed = UpdatePublicKey::fromBase64(keyText);
        auto raw = decoded(keyText);
        if (!raw || raw->size() != 32) fail("a key that is not the base64 of 32 bytes was accepted");
        if (*raw != *decoded(keys().publicText) && fuzzed.verifies(message, genuine)) fail("a signature verifies under a key that did not make it");
        if (fuzzed.verifies(message, signatureText) && fuzzed.verifies(message + "x", signatureText))
            fail("one signature verifies two messages under one key");
    } catch (const std::runtime_error& e) {
        if (!*e.what()) fail("a key error without a message");
    }
    return 0;
}
