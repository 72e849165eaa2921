// "Call back" as a call's outcome asks for a reminder; the reminders fill this seam with their dialog.

export interface CallBackRequest {
  pid: string;
  cid: string;
  preset: 'tomorrow';
  text: string;
  title: string;
  lead: string;
}

let opener: ((request: CallBackRequest) => void) | null = null;

export function fillCallBack(open: ((request: CallBackRequest) => void) | null): void {
  opener = open;
}

/** Opens the reminder dialog when one is there; otherwise the saved outcome is all. */
export function openCallBack(request: CallBackRequest): void {
  opener?.(request);
}
