// The page's writes to the host's settings, one at a time.
//
// The host runs each call on a task of its own and its lock does not keep
// arrival order, so two calls in flight can be run newest first: the file
// (and the window's keep-above) would then hold the older change while the
// page shows the newer one. Hence at most one write is in flight. A request
// made while one is pending is not queued as it stood: when the pending call
// settles, the newest state goes out, and only if it differs from what the
// last call of that kind carried. A request made while nothing is pending is
// always sent, changed or not.

export type WriteKind = 'save' | 'pin'

export interface WriteSenders {
  /** Sends the state as it is at the moment of sending. */
  save(): Promise<void>
  pin(): Promise<void>
  /** What a send of that kind would carry now, comparable by equality. */
  current(kind: WriteKind): string | boolean
}

export interface HostWrites {
  /** Resolves once a call carrying this request's change (or a newer one)
   *  has settled, or once it is clear that none is needed. Never rejects. */
  request(kind: WriteKind): Promise<void>
}

export function createHostWrites(senders: WriteSenders): HostWrites {
  let busy = false
  // Resolvers of the requests that no call has carried yet, per kind.
  const waiting: Record<WriteKind, Array<() => void>> = { save: [], pin: [] }
  const sent: Partial<Record<WriteKind, string | boolean>> = {}

  function send(kind: WriteKind, always: boolean): Promise<void> | null {
    const now = senders.current(kind)
    if (!always && sent[kind] === now) return null
    sent[kind] = now
    return kind === 'save' ? senders.save() : senders.pin()
  }

  async function drain(): Promise<void> {
    busy = true
    let first = true
    try {
      for (;;) {
        const kind: WriteKind | null = waiting.pin.length > 0 ? 'pin' : waiting.save.length > 0 ? 'save' : null
        if (kind === null) return
        const carried = waiting[kind].splice(0)
        const call = send(kind, first)
        first = false
        // A failure is the caller's to drop, and it is never retried; the
        // next request still goes out.
        if (call !== null) await call.catch(() => {})
        for (const resolve of carried) resolve()
      }
    } finally {
      busy = false
    }
  }

  return {
    request(kind) {
      return new Promise<void>((resolve) => {
        waiting[kind].push(resolve)
        if (!busy) void drain()
      })
    },
  }
}
