// Thousands of overlapping calls of the four methods, each on a task of its
// own in the host, while the host's tick runs; halfway through the page asks
// to quit and goes on calling. Each SaveConfig sends a record that can be
// recognised whole from its theme, so the test can tell the file holds one
// record as sent and not a mix.
export const TOTAL = 3000
const IN_FLIGHT = 60

export function recordFor(i) {
  return {
    durationMinutes: 1 + (i % 180),
    alwaysOnTop: i % 2 === 0,
    reminders: {
      sound: (i & 1) !== 0,
      windowFlash: (i & 2) !== 0,
      notification: (i & 4) !== 0,
      autoLoop: (i & 8) !== 0,
    },
    theme: `storm-${i}`,
  }
}

export async function storm(rt) {
  let ticks = 0
  rt.on('tick', () => ticks++)
  const outcome = { issued: 0, answered: 0, failed: {}, ticksBeforeQuit: 0 }
  const pending = new Set()
  const call = (method, args) => {
    outcome.issued++
    const p = rt.call(method, args).then(
      () => outcome.answered++,
      (error) => {
        const text = String(error && error.message)
        outcome.failed[text] = (outcome.failed[text] || 0) + 1
      },
    )
    pending.add(p)
    p.finally(() => pending.delete(p))
  }
  for (let i = 0; i < TOTAL; i++) {
    if (i === TOTAL / 2) {
      // Everything so far is counted before the close begins.
      await Promise.all([...pending])
      outcome.ticksBeforeQuit = ticks
      await rt.call('Report', [{ storm: outcome }])
      rt.quit()
    }
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        call('SaveConfig', [recordFor(i)])
        break
      case 4:
      case 5:
      case 6:
        call('LoadConfig', [])
        break
      case 7:
      case 8:
        call('SetAlwaysOnTop', [i % 4 === 0])
        break
      default:
        call('NotifyFinished', [])
    }
    while (pending.size >= IN_FLIGHT) await Promise.race([...pending])
  }
}
