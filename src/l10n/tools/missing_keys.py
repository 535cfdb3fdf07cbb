#!/usr/bin/env python3
"""Lists the message keys that a language file lacks (and those it holds that the template no
longer has), against src/l10n/data/app_en.json.

  missing_keys.py                 every language, one line per missing key
  missing_keys.py de fr           only these languages
  missing_keys.py --english de    each missing key with its English text and placeholders,
                                  as "key<TAB>English text<TAB>placeholder:type,..."
  missing_keys.py --json de       a JSON object of the missing keys with their English texts,
                                  ready to translate and merge into app_de.json

Exit status 0 when every listed language has exactly the template's keys, 1 otherwise.
"""

import argparse
import json
import os
import re
import sys
from collections import OrderedDict

DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f, object_pairs_hook=OrderedDict)


def message_keys(data):
    return [k for k in data if not k.startswith("@")]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("languages", nargs="*", help="language codes; all data files when none")
    ap.add_argument("--data-dir", default=DATA_DIR)
    out = ap.add_mutually_exclusive_group()
    out.add_argument("--english", action="store_true", help="print the English text of each key")
    out.add_argument("--json", action="store_true", help="print a JSON object to translate")
    args = ap.parse_args(argv)

    template = load(os.path.join(args.data_dir, "app_en.json"))
    keys = message_keys(template)
    languages = args.languages or sorted(
        m.group(1) for f in os.listdir(args.data_dir)
        if (m := re.fullmatch(r"app_([a-z]+)\.json", f)) and m.group(1) != "en")

    complete = True
    skeleton = OrderedDict()
    for lang in languages:
        path = os.path.join(args.data_dir, f"app_{lang}.json")
        if not os.path.exists(path):
            print(f"{lang}: no file app_{lang}.json", file=sys.stderr)
            complete = False
            continue
        have = set(message_keys(load(path)))
        missing = [k for k in keys if k not in have]
        unknown = sorted(have - set(keys))
        complete = complete and not missing and not unknown
        for key in missing:
            if args.json:
                skeleton[key] = template[key]
            elif args.english:
                ph = template.get("@" + key, {}).get("placeholders", {})
                types = ",".join(f"{n}:{spec.get('type')}" for n, spec in ph.items())
                print(f"{lang}\t{key}\t{template[key]}\t{types}")
            else:
                print(f"{lang}\tmissing\t{key}")
        if not args.json:
            for key in unknown:
                print(f"{lang}\tunknown\t{key}")
    if args.json:
        json.dump(skeleton, sys.stdout, ensure_ascii=False, indent=2)
        print()
    return 0 if complete else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
