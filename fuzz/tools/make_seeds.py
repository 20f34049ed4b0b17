#!/usr/bin/env python3
"""Writes the generated seed inputs of fuzz/corpus/ and the crafted inputs of
fuzz/regress/.  Run from anywhere; the files are committed, so this only
needs running again when a format changes."""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FUZZ = os.path.dirname(HERE)


def put(kind, target, name, data):
    folder = os.path.join(FUZZ, kind, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- pictures ------------------------------------------------------------------

def png(w=2, h=2):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    raw = b"".join(b"\0" + b"\xff\x00\x00" * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


GIF = bytes.fromhex("474946383961010001008000000000ffffff21f90401000000002c000000000100010000020144003b")


# ---- the book container ----------------------------------------------------------

def i32(v):
    return struct.pack("<i", v)


def utf16(s):
    return i32(len(s)) + s.encode("utf-16-le")


def container(entries, magic=b"PELKO0", version=2):
    """entries: (name, bytes, compress)"""
    header = bytearray(528)
    header[0:len(magic)] = magic
    struct.pack_into("<II", header, 8, version, len(entries))
    body = b""
    for i, (name, data, compress) in enumerate(entries):
        stored = zlib.compress(data, 9) if compress else data
        off = 528 + len(body)
        rec = 16 + i * 32
        n = name.encode()[:12]
        header[rec:rec + len(n)] = n
        struct.pack_into("<IIII", header, rec + 16, off, len(data), len(stored), 1 if compress else 0)
        body += stored
    return bytes(header) + body


def text_item(lines, flags=None):
    text = b"\xef\xbb\xbf" + "".join(l + "\r\n" for l in lines).encode("utf-8")
    flags = flags or [1] * len(lines)
    bits = bytearray(((len(lines) + 31) // 32) * 4)
    for i, f in enumerate(flags):
        if f:
            bits[i // 8] |= 1 << (i % 8)
    return i32(len(text)) + text + i32(len(bits)) + bytes(bits)


def ini(pairs):
    return b"\xef\xbb\xbf" + "".join("%s=%s\r\n" % kv for kv in pairs).encode("utf-8")


def net(contents_pages, titles, pages, addresses=(), fetched=None):
    out = i32(contents_pages) + i32(len(titles)) + i32(1 if fetched is not None else 0)
    out += utf16("".join(t + "\r\n" for t in titles))
    out += b"".join(i32(p) for p in pages)
    out += utf16("".join(a + "\r\n" for a in addresses))
    if fetched is not None:
        out += utf16("".join(f + "\r\n" for f in fetched))
    return out


def books():
    L = 4
    title = ["", "    书名", "", ""]
    contents = ["", "        Contents", "", "第一章 开始", "第二章 结束", "", "", ""]
    ch1 = ["第一章 开始", "天地玄黄，宇宙洪荒。", "日月盈昃，辰宿列张。", ""]
    ch2 = ["第二章 结束", "寒来暑往，秋收冬藏。", "", ""]
    lines = title + contents + ch1 + ch2
    flags = [1 if l else 1 for l in lines]
    item = text_item(lines, flags)
    pic = png()
    book = item + pic + i32(0)
    captioned = utf16("图一") + i32(0) + i32(0) + i32(10) + i32(10) + GIF
    video = utf16("视频") + i32(0) + i32(0) + i32(10) + i32(10) + utf16("$vw0<param>width=10 height=10 loop=1") + i32(0)
    book += captioned + video
    bookie = "%d 0 0 -1 -2 " % len(lines)
    settings = ini([("BookName", "种子"), ("bookie", bookie), ("line_per_page", str(L)), ("author", "某"),
                    ("nBookmark", "1"), ("Bookmark1", "2,书签"), ("MusicFile", "a.mp3"), ("contents_pageno", "2")])
    n = net(2, ["第一章 开始", "第二章 结束"], [1, 1], ["http://example.org/1.html", "http://example.org/2.html"],
            ["第一章 开始"])
    put("corpus", "book", "contents.plk",
        container([("ini", settings, True), ("book", book, True), ("net", n, True), ("paper", pic, False),
                   ("music", b"ID3\x03\x00\x00\x00\x00\x00\x00", False)]))
    # One text item without contents, for the automatic contents command.
    plain = ["序", "第一章 甲", "正文一", "第二章 乙", "正文二", "第三章 丙", "正文三"]
    put("corpus", "book", "plain.plk",
        container([("ini", ini([("bookie", "%d " % len(plain)), ("line_per_page", "3")]), True),
                   ("book", text_item(plain), True)]))
    put("corpus", "container", "contents.plk",
        container([("ini", settings, True), ("book", book, True), ("net", n, False)]))
    put("corpus", "container", "exe.bin",
        b"\x7fELF\x02\x01\x01" + b"\0" * 57 + container([("ini", settings, False)], magic=b"ZUZIVE"))

    # Found: a line count bounded only by flag bytes that expand a
    # thousandfold -- 9 KB that took 50 s and 2.3 GB.
    flood = i32(0) + i32(9_000_000) + b"\0" * 9_000_000
    put("regress", "book", "line-count-from-flag-bytes.plk",
        container([("ini", ini([("bookie", "72000000 "), ("line_per_page", "30")]), True),
                   ("book", flood, True)]))
    # Found: a contents-pages count of INT_MAX overflowed the line arithmetic
    # of the automatic contents command (and the entry lookups).
    put("regress", "book", "contents-pages-int-max.plk",
        container([("ini", ini([("bookie", "%d " % len(plain)), ("line_per_page", "3")]), True),
                   ("book", text_item(plain), True),
                   ("net", net(0x7FFFFFFF, ["第一章 甲", "第二章 乙"], [0x7FFFFFFF, 0x7FFFFFFF]), True)]))
    # Chapter page counts whose sum leaves int.
    put("regress", "book", "chapter-pages-sum.plk",
        container([("ini", ini([("bookie", "%d " % len(plain)), ("line_per_page", "3")]), True),
                   ("book", text_item(plain), True),
                   ("net", net(1, ["a", "b", "c"], [0x7FFFFFF0, 0x7FFFFFF0, 0]), True)]))
    # Many picture pages at the largest lines per page.
    put("regress", "book", "picture-pages-times-lines.plk",
        container([("ini", ini([("bookie", "0 " * 200000), ("line_per_page", "100000")]), True),
                   ("book", i32(0) * 200000, True),
                   ("net", net(150000, ["a"], [0]), True)]))


# ---- text --------------------------------------------------------------------------

def texts():
    zh = "第一章 天地玄黄\n宇宙洪荒，日月盈昃。\r\n第二章 寒来暑往\r秋收冬藏。\n"
    samples = {
        "utf8.txt": zh.encode("utf-8"),
        "utf8-bom.txt": b"\xef\xbb\xbf" + zh.encode("utf-8"),
        "gbk.txt": zh.encode("gbk"),
        "big5.txt": "第一章 天地玄黃\n宇宙洪荒，日月盈昃。\n".encode("big5"),
        "utf16le.txt": b"\xff\xfe" + zh.encode("utf-16-le"),
        "utf16le-nobom.txt": zh.encode("utf-16-le"),
        "utf16be.txt": b"\xfe\xff" + zh.encode("utf-16-be"),
        "latin.txt": "Once upon a time\r\nthere was a caf\xe9.\n".encode("latin-1"),
        "bad-utf8.txt": b"\xe4\xb8\xad\xe4\xb8\n\xed\xa0\x80\xed\xb0\x80\xf4\x90\x80\x80\xc0\xaf\n",
        "lone-surrogates.txt": b"\xff\xfe" + b"\x00\xd8a\x00\x00\xdc\n\x00",
    }
    for name, data in samples.items():
        put("corpus", "text", name, data)
        put("corpus", "line_stream", name, data)
    put("corpus", "line_stream", "long-line.txt", ("长" * 5000 + "\n").encode("gbk") * 2)
    put("corpus", "contents", "chapters.txt",
        b"\x03" + "序言\n第一章 开始\n正文。\n\t续行\n第二章 继续\n正文。\n第十回 又一\n第 3 卷\n尾声\n".encode("utf-8"))


# ---- archives ----------------------------------------------------------------------

def zips():
    def make(members, comment=b""):
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w") as z:
            for name, data, method in members:
                z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
            z.comment = comment
        return b.getvalue()
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    text = "第一章\n正文\n".encode("gbk")
    samples = {
        "text.zip": make([("001.txt", text, D), ("002.txt", "第二章\r\n正文".encode("utf-8"), S)], b"note"),
        "album.cbz": make([("p10.png", png(), S), ("p2.gif", GIF, D), ("folder/", b"", S)]),
        "slip.zip": make([("../../evil.txt", b"x", S), ("/abs.txt", b"y", S), ("a\\..\\b.txt", b"z", S),
                          ("..", b"", S)]),
        "bomb.zip": make([("bomb.txt", b"\0" * (2 << 20), D)]),
    }
    for name, data in samples.items():
        put("corpus", "zip", name, data)
        put("corpus", "archive_book", name, data)


def gzips():
    import gzip
    put("corpus", "gzip", "plain.gz", gzip.compress("<html>页面</html>".encode("utf-8"), mtime=0))
    put("corpus", "gzip", "two-members.gz", gzip.compress(b"a" * 100, mtime=0) + gzip.compress(b"b" * 100, mtime=0))
    # Header with FEXTRA, FNAME, FCOMMENT and FHCRC set.
    body = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = body.compress(b"hello") + body.flush()
    head = b"\x1f\x8b\x08\x1e\0\0\0\0\0\x03" + b"\x02\0ab" + b"name\0" + b"comment\0"
    head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    put("corpus", "gzip", "fields.gz", head + deflated + struct.pack("<II", zlib.crc32(b"hello"), 5))


def html():
    pages = {
        "page.html": "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>标题</title>"
                     "<script>if (a < b) document.write('</p>');</script><style>p{}</style></head>"
                     "<body><a href='1.html' class=x>第一章</a><br/><p>&amp;&lt;&#20013;&#x6587;&nbsp;&copy"
                     "&unknown;</p><!-- note --><![CDATA[raw]]><img src=\"a.png\" alt=图 /></body></html>",
        "broken.html": "<p <a href=\"unterminated <b attr='x' =y \"z\"><table><tr><td>&#xFFFFFFFF;&#55296;</td>",
        "plaintext.html": "<plaintext><p>not a tag</p>",
    }
    for name, text in pages.items():
        put("corpus", "html", name, text.encode("gbk" if "gbk" in text else "utf-8"))


def http():
    heads = {
        "partial.txt": b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-199/1000\r\n"
                       b"Content-Disposition: attachment; filename=\"book.txt\"; filename*=UTF-8''%E4%B9%A6.txt\r\n"
                       b"\0http://example.org/dir/page.html?q=1#top\0../img/a%20b.png",
        "redirect.txt": b"HTTP/1.1 302 Found\r\nLocation: //other.example.org/x\r\nContent-Type: text/html; "
                        b"charset=gbk\r\n\0https://user@example.org:8080/a/b/\0?x=1",
        "weird.txt": b"HTTP/1.0 200\nContent-Range: bytes 5-3/2\nContent-Disposition: inline; filename=..%2F..%2Fx\n"
                     b"\0file:///etc/passwd\0javascript:alert(1)",
    }
    for name, data in heads.items():
        put("corpus", "http", name, data)
    # Found: a Content-Range of the widest positions overflowed the length
    # computed from it.
    put("regress", "http", "content-range-overflow.txt",
        b"HTTP/1.1 206 Partial\r\nContent-Range: bytes -9223372036854775808-9223372036854775807/1\r\n\0\0")
    put("regress", "http", "content-range-max.txt",
        b"HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9223372036854775807/1\r\n\0\0")


# ---- UMD, DOCX, JAR, split -------------------------------------------------------------

def umd_seeds():
    def rec(t, payload):
        return b"#" + struct.pack("<HBB", t, 0, 5 + len(payload)) + payload

    def blk(i, data):
        return b"$" + struct.pack("<II", i, 9 + len(data)) + data

    u16 = lambda s: s.encode("utf-16-le")
    text = u16("第一章\u2029正文一\n第二章\u2029正文二")
    book = (struct.pack("<I", 0xDE9A9B89) + rec(1, b"\x01\0\0") + rec(2, u16("书")) + rec(3, u16("人")) +
            rec(4, u16("2009")) + rec(8, u16("（无）")) + rec(11, struct.pack("<I", len(text))) +
            rec(10, struct.pack("<I", 1)) + blk(7, zlib.compress(text[:10])) + blk(8, zlib.compress(text[10:])) +
            rec(131, struct.pack("<I", 0x11)) + blk(0x11, struct.pack("<ii", 0, 16)) +
            rec(132, struct.pack("<I", 0x12)) + blk(0x12, b"\x06" + u16("第一章") + b"\x06" + u16("第二章")) +
            rec(12, b"\0\0\0\0"))
    put("corpus", "umd", "text.umd", book)
    comic = (struct.pack("<I", 0xDE9A9B89) + rec(1, b"\x02\0\0") + rec(130, b"\x01" + struct.pack("<I", 5)) +
             blk(5, png()) + rec(14, b"\0") + blk(1, GIF) + blk(2, png(3, 1)))
    put("corpus", "umd", "comic.umd", comic)


def docx_seeds():
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    doc = ('<w:document %s xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
           'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><w:body>'
           '<w:p><w:pPr><w:pStyle w:val="H"/></w:pPr><w:r><w:t>一</w:t></w:r></w:p>'
           '<w:p><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t>正文</w:t></w:r><w:r><w:br/></w:r></w:p>'
           '<w:p><w:r><w:rPr><w:rStyle w:val="C"/><w:rFonts/><w:sz w:val="40"/></w:rPr><w:t>二</w:t></w:r></w:p>'
           '<w:p><w:r><w:drawing><a:blip r:embed="rId1"/></w:drawing></w:r></w:p></w:body></w:document>') % w
    styles = ('<w:styles %s><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="24"/></w:rPr></w:rPrDefault>'
              '</w:docDefaults><w:style w:type="paragraph" w:default="1" w:styleId="N"/>'
              '<w:style w:type="paragraph" w:styleId="H"><w:basedOn w:val="N"/><w:rPr><w:sz w:val="36"/></w:rPr>'
              '</w:style><w:style w:type="character" w:styleId="C"><w:basedOn w:val="C"/></w:style></w:styles>') % w
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Target="media/a.png"/></Relationships>')
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data in (("word/document.xml", doc), ("word/styles.xml", styles),
                           ("word/_rels/document.xml.rels", rels)):
            z.writestr(zipfile.ZipInfo(name), data.encode(), compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("word/media/a.png"), png(12, 12))
    put("corpus", "docx", "small.docx", b.getvalue())


def zipped(members):
    """A deterministic archive of (name, bytes, compressed) members."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        for name, data, deflate in members:
            z.writestr(zipfile.ZipInfo(name), data,
                       compress_type=zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED, compresslevel=9)
    return b.getvalue()


def crafted_epub(manifest, spine, members):
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0">'
           '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>t</dc:title></metadata>'
           '<manifest>%s</manifest><spine>%s</spine></package>'
           % (manifest, "".join('<itemref idref="%s"/>' % i for i in spine)))
    return zipped([("mimetype", b"application/epub+zip", False), ("book.opf", opf.encode(), True)] +
                  [(n, d, True) for n, d in members])


def xhtml(body, head=""):
    return ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head>'
            '<title>t</title>%s</head><body>%s</body></html>' % (head, body)).encode()


def bounds_seeds():
    """Small files that once cost minutes or gigabytes: one class written a
    hundred times over a ten-megabyte rule, a long manifest, one picture
    shown three thousand times, a long basedOn chain, deeply nested
    paragraphs."""
    doc = '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
    css = ".a { " + "color:red;" * 1000000 + " }"
    put("corpus", "epub", "class-repeated.epub", crafted_epub(
        doc + '<item id="s" href="s.css" media-type="text/css"/>', ["c"],
        [("c.xhtml", xhtml('<p class="%s">x</p>' % " ".join(["a"] * 100), '<link rel="stylesheet" href="s.css"/>')),
         ("s.css", css.encode())]))
    items = "".join('<item id="i%d" href="t%d.xhtml"/>' % (i, i) for i in range(20000))
    put("corpus", "epub", "manifest-long.epub", crafted_epub(items, ["i0"], [("t0.xhtml", xhtml("<p>x</p>"))]))
    body = "".join('<p>%d</p><p><img src="p.png"/></p>' % i for i in range(3000))
    put("corpus", "epub", "picture-shown-often.epub", crafted_epub(
        doc + '<item id="p" href="p.png" media-type="image/png"/>', ["c"],
        [("c.xhtml", xhtml(body)), ("p.png", png(640, 640))]))

    w = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
         'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
         'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"')

    def docx(body, styles=None, rels=None, media=()):
        members = [("word/document.xml", ('<w:document %s><w:body>%s</w:body></w:document>' % (w, body)).encode(), True)]
        if styles:
            members.append(("word/styles.xml", ('<w:styles %s>%s</w:styles>' % (w, styles)).encode(), True))
        if rels:
            members.append(("word/_rels/document.xml.rels", rels.encode(), True))
        return zipped(members + [(n, d, False) for n, d in media])

    chain = "".join('<w:style w:type="paragraph" w:styleId="s%d"><w:basedOn w:val="s%d"/></w:style>' % (i, i + 1)
                    for i in range(5000))
    put("corpus", "docx", "style-chain.docx", docx(
        '<w:p><w:pPr><w:pStyle w:val="s0"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>',
        chain + '<w:style w:type="paragraph" w:styleId="s5000"><w:rPr><w:sz w:val="30"/></w:rPr></w:style>'))
    n = 100000
    put("corpus", "docx", "nested-paragraphs.docx", docx(
        '<w:p><w:r><w:rPr><w:sz w:val="24"/></w:rPr><w:t>%s</w:t></w:r></w:p>' % ("b" * 2 * n) +
        '<w:p><w:r><w:rPr><w:sz w:val="40"/></w:rPr><w:t>h</w:t></w:r>' * n + "</w:p>" * n))
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="p" Target="media/p.png"/></Relationships>')
    body = "".join('<w:p><w:r><w:t>%d</w:t></w:r></w:p><w:p><w:r><w:drawing><a:blip r:embed="p"/></w:drawing>'
                   '</w:r></w:p>' % i for i in range(3000))
    put("corpus", "docx", "picture-shown-often.docx", docx(body, rels=rels, media=[("word/media/p.png", png(640, 640))]))


def jar_seeds():
    def r(s):
        u = s.encode()
        return struct.pack(">H", len(u)) + u

    index = b"\0\x01\x30" + r("书") + r("x") + r("1,a,第一") + r("2,b,第二") + r("") + r("") + r("p") + r("作者")
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w") as z:
        z.writestr(zipfile.ZipInfo("0"), index)
        z.writestr(zipfile.ZipInfo("1"), b"\xff\xfe" + "甲\r\n乙".encode("utf-16-le"), compress_type=zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("2"), b"\xff\xfe" + "丙".encode("utf-16-le"))
    put("corpus", "jar", "two.jar", b.getvalue())


def split_seeds():
    put("corpus", "split", "utf8.txt", b"\x03" + "一\n二\r\n三\n四".encode())
    put("corpus", "split", "utf16be.txt", b"\x02\xfe\xff" + "甲\n\u4e0a\n乙".encode("utf-16-be"))
    put("corpus", "split", "utf16le.txt", b"\x04\xff\xfe" + "\u0a0a\n乙\r\n".encode("utf-16-le"))
    put("corpus", "split", "gbk.txt", b"\x05" + "第一行\n第二行\n".encode("gbk"))


if __name__ == "__main__":
    umd_seeds()
    docx_seeds()
    bounds_seeds()
    jar_seeds()
    split_seeds()
    books()
    texts()
    zips()
    gzips()
    html()
    http()
