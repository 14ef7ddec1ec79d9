"""Record 100: read, filter, pack, PRD, plot (python3 quickstart.py [RECORD] [PLOT.png])."""
import sys

import matplotlib
matplotlib.use("Agg")  # no display needed: the plot goes into a file
import matplotlib.pyplot as plt

import ecgdsp

record = sys.argv[1] if len(sys.argv) > 1 else "../shared/data/100"
plot_file = sys.argv[2] if len(sys.argv) > 2 else "quickstart.png"

rec = ecgdsp.read(record)                                   # WFDB record, EDF/BDF file or container
filtered = ecgdsp.filter_record(rec, lp=40, hp=0.5)         # at its rate and ADC zeros; gaps kept apart
packed = ecgdsp.pack_recording(rec)                         # the bytes `ecgtool pack` writes
restored = ecgdsp.unpack_recording(packed)
prd, prdn = packed.quality(rec)                             # as `ecgtool roundtrip` reports them
print(f"{rec.name}: {rec.frames} frames of {', '.join(rec.leads)} at {rec.fs} Hz -> {packed.nbytes} bytes, "
      f"PRD {prd:.3f} %, PRDN {prdn:.3f} %")

n = 5 * rec.fs  # the first five seconds of the first lead, in mV
t = [k / rec.fs for k in range(n)]
for samples, label in [(rec.samples, "read"), (filtered.samples, "filter_record"), (restored.samples, "restored")]:
    plt.plot(t, (samples[:n, 0] - rec.adc_zero[0]) / rec.gain[0], label=label, linewidth=0.8)
plt.xlabel("s")
plt.ylabel(f"{rec.leads[0]} (mV)")
plt.legend()
plt.savefig(plot_file, dpi=120)
print(f"plot: {plot_file}")
