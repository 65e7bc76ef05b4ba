#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layer check passes on the tree as it is, and fails on each kind of wrong include or link,
# on a write of the document from outside its folder, and on a thread_local:
# so a check that went blind (a pattern that no longer matches) is caught too.
# Usage: layers.sh PROJECT_DIR QT_INCLUDE_ROOT
set -euo pipefail
project=$1 qt=$2
check="$project/scripts/check-layers"
python3 "$check" "$project" "$qt" || { echo "FAIL: the tree breaks its layers"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# file | line put first into it | what the check must say
while IFS='|' read -r file line expected; do
  rm -rf "$work/src" && mkdir -p "$work/scripts" && cp -r "$project/src" "$work/src"
  if [[ $file == *CMakeLists.txt ]]; then
    printf '%s\n' "$line" >>"$work/src/$file"
  else
    sed -i "1i $line" "$work/src/$file"
  fi
  if out=$(python3 "$check" "$work" "$qt"); then
    echo "FAIL: $file with '$line' passed"; failures=$((failures + 1))
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL: $file with '$line' said: $out"; failures=$((failures + 1))
  fi
done <<'ROWS'
platform/DiskWrite.cpp|#include "widgets/DesignFont.h"|a folder that is not below platform/
widgets/Icons.cpp|#include "platform/DiskWrite.h"|a folder that is not below widgets/
core/Caption.cpp|#include <QWidget>|includes <QWidget> of QtWidgets
settings/SettingsFile.cpp|#include <Qsci/qsciscintilla.h>|of Qsci, which korvel_core does not link
document/DocumentFile.cpp|#include "editor/EditorPane.h"|which korvel_core does not link
preview/CgiRunner.cpp|#include "syntax/SyntaxCheck.h"|folders include each other: preview -> syntax -> preview
perl/PerlMessages.cpp|#include "preview/CgiRunner.h"|a folder that is not below perl/
perl/PerlLocator.cpp|#include "editor/EditorPane.h"|a folder that is not below perl/
output/OutputPanel.cpp|#include "preview/PreviewLogEntry.h"|a folder that is not below output/
editor/EditorPane.cpp|#include "app/frmMain.h"|nothing includes app/
CMakeLists.txt|target_link_libraries(korvel_core PUBLIC Qt6::Widgets)|korvel_core links QtGui, QtWidgets
preview/PreviewCommand.cpp|void rename(Document *d) { d->nameSaved(QString()); }|calls Document::nameSaved(); only document/ names the document
syntax/ServerCheckCommand.cpp|void toLf(EditorPane \&p) { p.setEolMode(QsciScintilla::EolUnix); }|calls setEolMode(); only document/ sets the line ends
find/PaneSearch.cpp|static const int leak = QsciScintillaBase::SCI_RELEASEDOCUMENT;|only editor/ScintillaDocument.cpp does
editor/BackgroundLoad.cpp|void drop(ILoader *loader) { loader->Release(); }|lets go of a loader; only editor/ScintillaLoader.h does
find/FindBar.cpp|static const int mask = QsciScintillaBase::SCI_SETMODEVENTMASK;|only editor/EditorPane.cpp does
editor/BackgroundLoad.cpp|#include "EditorPane.h"|the background load and the pane do not include each other
editor/EditorPane.h|#include "BackgroundLoad.h"|the background load and the pane do not include each other
recovery/RecoveryKeeper.cpp|static thread_local QString lastCopy;|declares a thread_local; keep per-thread data in QThreadStorage
ROWS
[ "$failures" -eq 0 ] || exit 1
echo "layers: the tree keeps them, and each wrong include is caught"
