#!/usr/bin/python3
"""Draws soak.csv (bench/soak/soak) as a PNG: resident memory, CPU, open
descriptors and threads against time. matplotlib when installed, else a
plain drawing with PIL."""
import csv
import sys


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {k: [float(r[k]) for r in rows] for k in rows[0]} if rows else {}


def with_matplotlib(data, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    minutes = [s / 60 for s in data["seconds"]]
    fig, axes = plt.subplots(4, 1, figsize=(8, 9), sharex=True)
    for ax, key, label in zip(axes, ["rss_kb", "cpu_percent", "fds", "threads"],
                              ["resident memory (kB)", "CPU (%)", "open descriptors", "threads"]):
        ax.plot(minutes, data[key], marker=".")
        ax.set_ylabel(label)
        ax.grid(True, alpha=0.3)
    axes[-1].set_xlabel("minutes")
    fig.suptitle("soak: %d saves, %d missed" % (data["saves"][-1], data["missed"][-1]))
    fig.tight_layout()
    fig.savefig(out, dpi=80)


def with_pil(data, out):
    from PIL import Image, ImageDraw
    keys = ["rss_kb", "cpu_percent", "fds", "threads"]
    w, h, pad = 640, 160, 40
    img = Image.new("RGB", (w, h * len(keys)), "white")
    d = ImageDraw.Draw(img)
    t = data["seconds"]
    t_max = max(t[-1], 1)
    for i, key in enumerate(keys):
        v = data[key]
        lo, hi = min(v), max(v)
        hi = hi if hi > lo else lo + 1
        top = i * h
        d.rectangle([pad, top + 10, w - 10, top + h - 20], outline="grey")
        d.text((pad + 4, top + 12), "%s %g..%g" % (key, lo, hi), fill="black")
        pts = [(pad + (w - pad - 10) * s / t_max, top + h - 20 - (h - 30) * (x - lo) / (hi - lo)) for s, x in zip(t, v)]
        if len(pts) > 1:
            d.line(pts, fill="blue", width=2)
    img.save(out)


def main():
    src, out = sys.argv[1], sys.argv[2]
    data = read(src)
    if not data:
        sys.exit("plot.py: no samples in " + src)
    try:
        with_matplotlib(data, out)
    except ImportError:
        with_pil(data, out)


main()
