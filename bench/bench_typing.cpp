// SPDX-License-Identifier: GPL-3.0-or-later
// How long the window stays busy after a key in a coloured Perl script of a few MB: the
// longest the event loop goes without turning (a 1 ms timer's gaps) while the colours after the
// key are worked out again, for Korvel's pane and for a bare QScintilla pane with the same
// lexer and Scintilla's own background styling (SC_IDLESTYLING_ALL), in one run.
// Usage: bench_typing [MB] [KEYS]
#include "EventLoopTurns.h"
#include "editor/EditorPane.h"

#include <Qsci/qscilexerperl.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray perlScript(qsizetype bytes)
{
    const QByteArray piece = "sub handler_NUM {\n"
                             "    my ($query, %opts) = @_;\n"
                             "    my $name = $query->param('name') // 'мир';\n"
                             "    if ($name =~ m{^[\\w\\s-]+$}x) {\n"
                             "        print qq{<p class=\"greeting\">Привет, $name!</p>\\n};\n"
                             "    }\n"
                             "    print <<\"END\";\n"
                             "<div>$opts{footer}</div>\n"
                             "END\n"
                             "    return scalar(@{ $opts{items} || [] }); # counted\n"
                             "}\n\n";
    QByteArray text = "#!/usr/bin/perl\nuse strict;\nuse warnings;\n\n";
    for (int n = 0; text.size() < bytes; ++n)
        text += QByteArray(piece).replace("NUM", QByteArray::number(n));
    return text;
}

bool styledToEnd(QsciScintilla &pane)
{
    return pane.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) >= pane.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
}

// Runs the event loop until the text is coloured to its end, and what still comes after that
// (folding, a last idle step); the longest turn of the loop, in ms.
double longestTurnUntilStyled(QsciScintilla &pane)
{
    return longestTurn([] {}, [&pane] { return !styledToEnd(pane); }, 50);
}

struct Result
{
    double medianTurn, longestTurn;
};

Result typeInto(QsciScintilla &pane, const QByteArray &text, int keys)
{
    pane.resize(900, 700);
    pane.show();
    pane.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, text.constData());
    longestTurnUntilStyled(pane);
    const long lines = pane.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    std::vector<double> turns;
    for (int k = 0; k < keys; ++k) {
        // Near the start, where the most text after the key is to be coloured again.
        const long line = 5 + (k * 37) % std::max(1L, lines / 20);
        pane.setCursorPosition(int(line), 4);
        pane.ensureLineVisible(int(line));
        QTest::keyClick(&pane, Qt::Key_X);
        turns.push_back(longestTurnUntilStyled(pane));
    }
    return {median(turns), *std::max_element(turns.begin(), turns.end())};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const qsizetype megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 2;
    const int keys = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const QByteArray text = perlScript(megabytes * 1024 * 1024);

    QsciScintilla bare;
    bare.setUtf8(true);
    bare.setLexer(new QsciLexerPerl(&bare));
    bare.SendScintilla(QsciScintillaBase::SCI_SETIDLESTYLING, static_cast<unsigned long>(QsciScintillaBase::SC_IDLESTYLING_ALL));
    const Result scintilla = typeInto(bare, text, keys);
    bare.hide();

    EditorPane pane;
    pane.replaceAll(QByteArray(), LineEnd::Lf); // the pane's own settings for a text of this size
    pane.replaceAll(text, LineEnd::Lf);
    const Result korvel = typeInto(pane, text, keys);

    std::printf("typing into a coloured %lld MB script, %d keys: the longest turn of the event loop after a key\n",
                static_cast<long long>(megabytes), keys);
    std::printf("  bare QScintilla, idle styling ALL: median %.1f ms, worst %.1f ms\n", scintilla.medianTurn,
                scintilla.longestTurn);
    std::printf("  Korvel's pane:                     median %.1f ms, worst %.1f ms (%.2fx the bare pane's median)\n",
                korvel.medianTurn, korvel.longestTurn, korvel.medianTurn / std::max(0.001, scintilla.medianTurn));
    return 0;
}
