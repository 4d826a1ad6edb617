#!/bin/sh
# Builds a signed update archive of about 50 MB and runs updater_bench on it.
# Usage: bench/updater/run.sh PATH/TO/updater_bench [ROUNDS]
set -eu
bench=$1
rounds=${2:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/updater-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A bundle like a real one: executables and libraries that compress, assets that do not.
python3 - "$work/bundle/quillory" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(4000)]
os.makedirs(os.path.join(root, "lib"))
os.makedirs(os.path.join(root, "assets"))
open(os.path.join(root, ".quillory-bundle"), "wb").close()
for i in range(25):
    with open(os.path.join(root, "assets", f"asset-{i}.bin"), "wb") as f:
        f.write(os.urandom(1 << 20))
for i in range(50):
    with open(os.path.join(root, "lib", f"lib-{i}.so"), "wb") as f:
        chunks = []
        size = 0
        while size < (1 << 20):
            w = rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
            chunks.append(w)
            size += len(w)
        f.write(b"".join(chunks)[: 1 << 20])
PY
tar czf "$work/release.tar.gz" -C "$work/bundle" quillory
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/release.tar.gz" -x "$work/release.minisig" >/dev/null
base64 -w0 "$work/release.minisig" > "$work/signature.txt"
base64 -w0 "$work/key.pub" > "$work/pubkey.txt"
"$bench" "$work/release.tar.gz" "$work/signature.txt" "$work/pubkey.txt" "$work" "$rounds"
