# Sourced by the build and test scripts.

# Prints how many jobs to run side by side: as many as cores, but no more than the memory
# available now holds at $1 MiB a job, and at least one.
jobs_memory_holds() {
  awk -v cores="$(nproc)" -v per="$1" '/MemAvailable/ {
    j = int($2 / (per * 1024)); if (j > cores) j = cores; if (j < 1) j = 1; print j }' /proc/meminfo
}
