#!/usr/bin/env python3
"""Packs browser extension folders into CRX3 packages, each signed with its own RSA key (the key
decides the extension's id).

pack_crx.py <key folder> <openssl> <output folder> <extension folder>...

Each folder becomes <output folder>/<folder name>.crx, signed with <key folder>/<folder name>.pem.
A key is made (RSA 2048, mode 0600) when its file does not exist yet. The keys belong to the build
that makes them and are never part of the sources.
"""
import hashlib
import io
import os
import subprocess
import sys
import zipfile


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def field(number, data):
    """A length-delimited protobuf field."""
    return varint((number << 3) | 2) + varint(len(data)) + data


def main():
    key_dir, openssl, out_dir = sys.argv[1:4]
    os.makedirs(key_dir, mode=0o700, exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    for folder in sys.argv[4:]:
        name = os.path.basename(folder.rstrip("/"))
        key = os.path.join(key_dir, name + ".pem")
        if not os.path.exists(key):
            old = os.umask(0o077)
            try:
                subprocess.run([openssl, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                "-out", key], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            finally:
                os.umask(old)
        public = subprocess.run([openssl, "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                                stdout=subprocess.PIPE).stdout
        pack(folder, key, public, openssl, os.path.join(out_dir, name + ".crx"))


def pack(folder, key, public, openssl, output):

    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                info = zipfile.ZipInfo(os.path.relpath(path, folder).replace(os.sep, "/"), (1980, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read())
    payload = archive.getvalue()

    crx_id = hashlib.sha256(public).digest()[:16]
    signed_data = field(1, crx_id)
    to_sign = b"CRX3 SignedData\x00" + len(signed_data).to_bytes(4, "little") + signed_data + payload
    signature = subprocess.run([openssl, "dgst", "-sha256", "-sign", key], input=to_sign, check=True,
                               stdout=subprocess.PIPE).stdout
    header = field(2, field(1, public) + field(2, signature)) + field(10000, signed_data)
    with open(output + ".tmp", "wb") as f:
        f.write(b"Cr24" + (3).to_bytes(4, "little") + len(header).to_bytes(4, "little") + header + payload)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
