// What a form field hands to the control inside it, and how a control takes it.

import { createContext, useContext, useId } from 'react';
import { useDisabled } from './disabled';

export interface FieldContextValue {
  id: string;
  labelId: string;
  hintId?: string | undefined;
  errorId?: string | undefined;
  label?: string | undefined;
  hint?: string | undefined;
  invalid: boolean;
  required: boolean;
  disabled: boolean;
  group: boolean;
  /** Focuses the control (set by the control; the label calls it). */
  focus?: (() => void) | undefined;
}

export const FieldContext = createContext<FieldContextValue | null>(null);

export function useField(): FieldContextValue | null {
  return useContext(FieldContext);
}

export interface FieldControlOwn {
  id?: string | undefined;
  invalid?: boolean | undefined;
  required?: boolean | undefined;
  disabled?: boolean | undefined;
  'aria-label'?: string | undefined;
  'aria-describedby'?: string | undefined;
}

export interface FieldControl {
  id: string;
  invalid: boolean;
  required: boolean;
  disabled: boolean;
  /** Accessibility properties to spread on the control. */
  aria: {
    'aria-invalid'?: true;
    'aria-required'?: true;
    'aria-labelledby'?: string;
    'aria-label'?: string;
    'aria-describedby'?: string;
  };
}

/** The control's id, state and accessibility properties: its own where given, else the field's. */
export function useFieldControl(own: FieldControlOwn = {}): FieldControl {
  const field = useField();
  const fallbackId = useId();
  const disabled = useDisabled(own.disabled || field?.disabled);
  const id = own.id ?? field?.id ?? fallbackId;
  const invalid = own.invalid ?? field?.invalid ?? false;
  const required = own.required ?? field?.required ?? false;
  const described = [own['aria-describedby'], field?.errorId, field?.hintId].filter(Boolean).join(' ');
  const aria: FieldControl['aria'] = {};
  if (invalid) aria['aria-invalid'] = true;
  if (required) aria['aria-required'] = true;
  if (own['aria-label']) aria['aria-label'] = own['aria-label'];
  else if (field && !field.group) aria['aria-labelledby'] = field.labelId;
  if (described) aria['aria-describedby'] = described;
  return { id, invalid, required, disabled, aria };
}
