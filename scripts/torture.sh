#!/usr/bin/env bash
# Randomised torture run of tvc: random source trees, destination states, commands, options
# and faults, each case checked against a model of what the command must do.
#   scripts/torture.sh [--cases N | --minutes M] [--seed S] [--case K] [--bin PATH] [--keep]
# Every failure prints its seed, case number and command line; `--seed S --case K` runs that
# case alone (add --keep to look at its trees). See docs/torture.md.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$top/scripts/torture.py" "$@"
