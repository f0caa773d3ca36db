// Applying a realistic header block of 200 lines to a message, and the same
// block with a hostile Subject of encoded words.
#include "IdHeaderList.h"
#include "IdMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Trace headers first, as servers prepend them, then the fields a reader
// looks for, some folded and encoded.
std::vector<std::string> HeaderBlock()
{
    std::vector<std::string> lines;
    for (int i = 0; lines.size() < 160; ++i) {
        lines.push_back("Received: from relay" + std::to_string(i) + ".example.net (relay" + std::to_string(i) +
                        ".example.net [192.0.2." + std::to_string(i % 250) + "])");
        lines.push_back("\tby mx.example.org (Postfix) with ESMTPS id 4F" + std::to_string(1000 + i));
        lines.push_back("\tfor <someone@example.org>; Tue, 15 Dec 2026 08:29:17 +0100 (CET)");
        lines.push_back("X-Spam-Score-" + std::to_string(i) + ": 0.1 (BAYES_00, DKIM_SIGNED, SPF_PASS)");
    }
    const char* fields[] = {"DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.com; s=sel;",
        "\th=from:to:subject:date:message-id; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;",
        "\tb=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBidXQgaXQgaXMgbG9uZyBlbm91Z2g=",
        "From: =?ISO-8859-2?Q?Ji=F8=ED_Nov=E1k?= <jiri.novak@example.com>",
        "To: Anna <anna@example.org>, \"Doe, John\" <john@example.org>, team@example.org",
        "Cc: boss@example.org (The Boss), =?windows-1250?Q?P=E8=ed?= <p@example.org>",
        "Reply-To: list@example.org", "Sender: bounce+123@example.com",
        "Subject: =?ISO-8859-2?Q?Zpr=E1va_o_stavu_projektu?=", "\t=?ISO-8859-2?Q?_a_dal=9a=ED_kroky?=",
        "Date: Tue, 15 Dec 2026 08:29:17 +0100", "Message-ID: <20261215082917.12345@mail.example.com>",
        "References: <a@example.com> <b@example.com>", "Organization: Example s.r.o.",
        "MIME-Version: 1.0", "Content-Type: multipart/mixed;", "\tboundary=\"----=_NextPart_000_0012_01D7\"",
        "Content-Transfer-Encoding: 7bit", "X-Priority: 3 (Normal)", "Disposition-Notification-To: jiri.novak@example.com",
        "X-Mailer: Example Mail 1.0", "List-Id: <team.example.org>", "Precedence: bulk",
        "Return-Path: <bounce+123@example.com>"};
    for (const char* field : fields)
        lines.push_back(field);
    while (lines.size() < 200)
        lines.push_back("X-Filler-" + std::to_string(lines.size()) + ": value");
    lines.resize(200);
    return lines;
}

// Applies the lines, added to one message once, at every iteration; gives
// the size of the Subject they yield.
size_t ApplyRepeatedly(benchmark::State& state, const std::vector<std::string>& lines)
{
    TIdMessage message;
    for (const std::string& line : lines)
        message.HeaderLines().Add(line);
    for (auto _ : state) {
        message.ApplyHeaderLines();
        benchmark::DoNotOptimize(message.Subject().data());
    }
    return message.Subject().size();
}

void ApplyHeaderBlock(benchmark::State& state)
{
    ApplyRepeatedly(state, HeaderBlock());
}
BENCHMARK(ApplyHeaderBlock)->Unit(benchmark::kMicrosecond);

// What the listing of one message costs: a new message, its lines, the apply.
void NewMessageWithHeaderBlock(benchmark::State& state)
{
    const std::vector<std::string> lines = HeaderBlock();
    for (auto _ : state) {
        TIdMessage message;
        for (const std::string& line : lines)
            message.HeaderLines().Add(line);
        message.ApplyHeaderLines();
        benchmark::DoNotOptimize(message.Subject().data());
    }
}
BENCHMARK(NewMessageWithHeaderBlock)->Unit(benchmark::kMicrosecond);

// A stranger's Subject of about 4 MB: folded lines of encoded words in the
// decoded charsets, Q and B, some with broken escapes, placed in the
// ordinary header block. Every check of the mailbox applies it again.
std::vector<std::string> HeaderBlockWithHostileSubject()
{
    const char* words[] = {"=?UTF-8?B?UMWZw61sb2hhIGsgcG9kcGlzdQ==?=", "=?ISO-8859-2?Q?Zpr=E1va_=3D_100=_=E9?=",
        "=?windows-1250?Q?P=F8=EDloha?=", "=?utf-8?q?na=C3=AFve_=?=", "=?ISO-8859-1?B?QUJD*REVG?="};
    std::vector<std::string> lines = HeaderBlock();
    std::vector<std::string> subject = {"Subject: " + std::string(words[0])};
    size_t size = subject.front().size();
    for (size_t i = 1; size < (4u << 20); ++i) {
        std::string line = "\t";
        for (int w = 0; w < 2; ++w)
            line.append(words[(i + static_cast<size_t>(w)) % std::size(words)]).append(" ");
        size += line.size();
        subject.push_back(std::move(line));
    }
    // In place of the block's own Subject and its continuation line.
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Subject:"); });
    const auto position = lines.erase(at, at + 2);
    lines.insert(position, subject.begin(), subject.end());
    return lines;
}

void ApplyHeaderBlockWithHostileSubject(benchmark::State& state)
{
    state.counters["subject_bytes"] = static_cast<double>(ApplyRepeatedly(state, HeaderBlockWithHostileSubject()));
}
BENCHMARK(ApplyHeaderBlockWithHostileSubject)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
