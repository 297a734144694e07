// The page-side runtime that the window shell injects before any page script
// runs. Only the bridge may touch it; everything else goes through the bridge.
export interface HostRuntime {
  /** Calls a bound host method; JSON arguments in, JSON result out. A host
   *  error arrives as a rejection whose Error message is the host's text. */
  call(method: string, args: unknown[]): Promise<unknown>
  /** Subscribes to a named host event for the life of the page. */
  on(event: string, handler: (data: unknown) => void): void
  /** Asks the desktop to open an http(s) URL in the default browser. */
  openInBrowser(url: string): void
  /** Asks the shell to close the window the way the system's close does. */
  quit(): void
}

declare global {
  interface Window {
    vantrelRuntime?: HostRuntime
  }
}

export function hostRuntime(): HostRuntime | undefined {
  return typeof window === 'undefined' ? undefined : window.vantrelRuntime
}
